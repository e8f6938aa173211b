// SPDX-License-Identifier: GPL-3.0-or-later
// ITA2 (5-bit Baudot) coding for radioteletype, both ways.
//
// How it works: a code is five bits, sent first bit first (bit 0 of the value first).
// Two of the codes switch between the letters and the figures case (LTRS 31, FIGS 27);
// the others mean a letter or a figure depending on the case last switched to. Space,
// CR, LF and the blank (0) mean the same in both cases.
//
// The encoder folds lower case to upper case, inserts LTRS or FIGS whenever the next
// character needs the other case, and drops (and counts) what ITA2 cannot carry. After
// a space it sends FIGS again before a figure, so receivers that fall back to letters on
// a space (unshift on space, common on the air) print the same as those that do not.
// The decoder follows the shifts, optionally falling back to letters on a space, and
// gives nothing for the blank and for figures codes its variant leaves unused.
//
// Figures variants: the US teleprinter set (the default on the amateur bands: the bell
// on S, ' on J, $ ! & # " ; on D F G H Z V) or the international ITA2 set (' on S, the
// bell on J, + on Z, = on V; the answer-back code on D and the national-use F G H are
// not carried).
// Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok::rtty {

enum class Figures { us, ita2 };

inline constexpr std::uint8_t kLtrs = 31;
inline constexpr std::uint8_t kFigs = 27;

class Ita2Encoder {
 public:
  explicit Ita2Encoder(Figures figures = Figures::us) : figures_(figures) {}

  // The codes for `text`, shifts included, appended to `codes`. Characters ITA2 cannot
  // carry are left out and counted in dropped().
  void encode(std::string_view text, std::vector<std::uint8_t>& codes);
  std::vector<std::uint8_t> encode(std::string_view text) {
    std::vector<std::uint8_t> codes;
    encode(text, codes);
    return codes;
  }

  // Forget the case: the next letter or figure is preceded by its shift (at the start
  // of a transmission, when the receiver's case is unknown).
  void resetCase() { shift_ = Shift::unknown; }

  std::size_t dropped() const { return dropped_; }

 private:
  enum class Shift { unknown, letters, figures };
  Figures figures_;
  Shift shift_ = Shift::unknown;
  std::size_t dropped_ = 0;
};

class Ita2Decoder {
 public:
  explicit Ita2Decoder(Figures figures = Figures::us, bool unshiftOnSpace = true)
      : figures_(figures), unshiftOnSpace_(unshiftOnSpace) {}

  // The character code stands for now, if any; shifts change the case and give none.
  std::optional<char> decode(std::uint8_t code);
  std::string decode(const std::vector<std::uint8_t>& codes);

  void reset() { figuresCase_ = false; }

 private:
  Figures figures_;
  bool unshiftOnSpace_;
  bool figuresCase_ = false;
};

// `text` as it arrives through ITA2 in `figures`: upper case, without what ITA2 cannot
// carry.
std::string foldIta2(std::string_view text, Figures figures = Figures::us);
// The same for each figures case alone, where a fold is passed as a function.
std::string foldIta2Us(std::string_view text);
std::string foldIta2International(std::string_view text);

}  // namespace vok::rtty
