// SPDX-License-Identifier: GPL-3.0-or-later
#include "ita2.h"

#include <array>

namespace vok::rtty {
namespace {

using Table = std::array<char, 32>;

// Index: the code; 0 where the code stands for no character in that case.
constexpr Table kLetters = {0,   'E', '\n', 'A', ' ', 'S', 'I', 'U', '\r', 'D', 'R',
                            'J', 'N', 'F',  'C', 'K', 'T', 'Z', 'L', 'W',  'H', 'Y',
                            'P', 'Q', 'O',  'B', 'G', 0,   'M', 'X', 'V',  0};
// Entries 27 and 31 are 0 because those codes are the shifts, which decode() handles before it
// looks in a table.
constexpr Table kFiguresUs = {0,    '3', '\n', '-', ' ', '\a', '8', '7', '\r', '$', '4',
                              '\'', ',', '!',  ':', '(', '5',  '"', ')', '2',  '#', '6',
                              '0',  '1', '9',  '?', '&', 0,    '.', '/', ';',  0};
// Besides the blank and the shifts, codes 9, 13, 20 and 26 are 0 here, so they decode to nothing
// and no character encodes to them.
constexpr Table kFiguresIta2 = {0,    '3', '\n', '-', ' ', '\'', '8', '7', '\r', 0, '4',
                                '\a', ',', 0,    ':', '(', '5',  '+', ')', '2',  0, '6',
                                '0',  '1', '9',  '?', 0,   0,    '.', '/', '=',  0};

const Table& figuresTable(Figures figures) {
  return figures == Figures::us ? kFiguresUs : kFiguresIta2;
}

// The code of c in table, or -1.
int find(const Table& table, char c) {
  // Without this a NUL in the text would match the first unused entry and go out as a blank; with
  // it, encode() counts it as dropped.
  if (c == 0) return -1;
  for (int code = 0; code < 32; ++code) {
    if (table[static_cast<std::size_t>(code)] == c) return code;
  }
  return -1;
}

// Only ASCII letters change. A byte outside ASCII is in no table, so encode() drops it, and a
// two-byte UTF-8 character counts as two.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// These have the same codes in all the tables (4, 8 and 2), so encode() can look them up among the
// letters and needs no shift.
bool eitherCase(char c) { return c == ' ' || c == '\r' || c == '\n'; }

}  // namespace

// The case carries over from one call to the next. From an unknown case, "1 2" gives 27 23 4 27
// 19: the space makes the case unknown again, so FIGS is repeated.
void Ita2Encoder::encode(std::string_view text, std::vector<std::uint8_t>& codes) {
  for (char raw : text) {
    const char c = upper(raw);
    if (eitherCase(c)) {
      codes.push_back(static_cast<std::uint8_t>(find(kLetters, c)));
      // A receiver that unshifts on space is in letters now; one that does not is
      // still in figures. Only a shift sent afresh is right for both.
      if (c == ' ' && shift_ == Shift::figures) shift_ = Shift::unknown;
      continue;
    }
    if (const int code = find(kLetters, c); code >= 0) {
      // An unknown case differs from both, so the first letter after resetCase() gets its shift
      // too.
      if (shift_ != Shift::letters) codes.push_back(kLtrs);
      shift_ = Shift::letters;
      codes.push_back(static_cast<std::uint8_t>(code));
    } else if (const int fig = find(figuresTable(figures_), c); fig >= 0) {
      if (shift_ != Shift::figures) codes.push_back(kFigs);
      shift_ = Shift::figures;
      codes.push_back(static_cast<std::uint8_t>(fig));
    } else {
      ++dropped_;
    }
  }
}

std::optional<char> Ita2Decoder::decode(std::uint8_t code) {
  // Keeps the index inside the 32 entries: 37 is read as 5.
  code &= 31;
  if (code == kLtrs || code == kFigs) {
    figuresCase_ = code == kFigs;
    return std::nullopt;
  }
  const char c = (figuresCase_ ? figuresTable(figures_) : kLetters)[code];
  if (c == ' ' && unshiftOnSpace_) figuresCase_ = false;
  if (c == 0) return std::nullopt;
  return c;
}

std::string Ita2Decoder::decode(const std::vector<std::uint8_t>& codes) {
  std::string text;
  for (std::uint8_t code : codes) {
    if (const auto c = decode(code)) text += *c;
  }
  return text;
}

std::string foldIta2(std::string_view text, Figures figures) {
  Ita2Encoder encoder(figures);
  // Unshifting on a space would give the same text, since the encoder repeats FIGS after one.
  Ita2Decoder decoder(figures, false);
  return decoder.decode(encoder.encode(text));
}

std::string foldIta2Us(std::string_view text) { return foldIta2(text, Figures::us); }

std::string foldIta2International(std::string_view text) { return foldIta2(text, Figures::ita2); }

}  // namespace vok::rtty
