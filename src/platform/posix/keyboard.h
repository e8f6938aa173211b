// SPDX-License-Identifier: GPL-3.0-or-later
// The SysOp's keyboard: standard input.
//
// How it works: when the input is a terminal it is put in raw mode (see terminal.h), so
// every key reaches the station, Ctrl-C and Ctrl-Z included, and Enter gives a carriage
// return. The terminal's escape sequences for cursor and function keys are turned into
// what the PC keyboard gave: NUL followed by the key's scan code. Backspace's DEL (127)
// becomes 8, and the NUL key (Ctrl-@) becomes NUL followed by its scan code 3, so a NUL
// always begins a two-character key. An ESC that nothing follows within kEscapeWaitMs is
// the ESC key itself; a sequence the table does not know is dropped whole.
//
// When the input is not a terminal (a pipe, a file, /dev/null), its bytes are the keys
// exactly as they are, one byte a key. At its end there are no more keys: atEnd() is
// true, readKey() returns nothing for ever and pollFd() is -1, so no wait spins on it.
// A terminal that hangs up, or a read that fails, ends the keyboard the same way.
//
// Failures: the constructor throws vok::Failure 25 when the terminal refuses raw mode.
// readKey throws StopRequested once a stop signal has arrived; it throws nothing else.
//
//   PosixKeyboard keyboard;            // standard input
//   std::string key = keyboard.readKey();   // "", "A", "\r", "\x1b" or "\0\x48" (Up)
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/pollable.h"

namespace vok {

// How long the rest of an escape sequence may take to follow its ESC, in milliseconds.
inline constexpr int kEscapeWaitMs = 50;

// Turns the bytes a terminal sends into the station's keys. Pure: it knows no time; the
// keyboard calls cutShort() when the rest of a sequence has not come in time.
class KeySequenceParser {
 public:
  void feed(std::string_view bytes);
  void feed(unsigned char byte);

  // True while the bytes taken in so far may begin an escape sequence not yet complete.
  bool midSequence() const { return state_ != State::Ground; }

  // No more of the sequence is coming: a lone ESC becomes the ESC key, and the start of
  // a longer sequence is dropped.
  void cutShort();

  bool hasKey() const { return !keys_.empty(); }

  // The oldest complete key, or "" when there is none.
  std::string takeKey();

 private:
  enum class State { Ground, Escape, Csi, CsiBracket, Ss3 };

  void finish(std::string_view body);  // body: the bytes after ESC
  void key(std::string k) { keys_.push_back(std::move(k)); }

  State state_ = State::Ground;
  std::string body_;       // the bytes after ESC of the sequence being collected
  bool overlong_ = false;  // the sequence outgrew any the table knows: dropped at its end
  std::deque<std::string> keys_;
};

// The key of an escape sequence's body (the bytes after ESC: "[A", "OP", "[15~", "[[A"),
// as NUL and the scan code, or "" when the table does not know it.
std::string keyForSequence(std::string_view body);

class PosixKeyboard : public Keyboard, public Pollable {
 public:
  // Reads from fd (standard input unless a test gives another) and, when it is a
  // terminal, puts it in raw mode until the keyboard is destroyed.
  explicit PosixKeyboard(int fd = 0);
  ~PosixKeyboard() override;
  PosixKeyboard(const PosixKeyboard&) = delete;
  PosixKeyboard& operator=(const PosixKeyboard&) = delete;

  std::string readKey() override;
  bool atEnd() const override { return ended_ && !parser_.hasKey() && plain_.empty(); }

  // The input descriptor, -1 once the input has ended.
  int pollFd() const override { return ended_ ? -1 : fd_; }

  // Takes in the bytes that arrived; they wait for readKey.
  void onReadable() override { takeIn(); }

  // While the bytes taken in may begin a cursor or function key: the milliseconds left
  // until readKey decides they do not.
  int decidesWithinMs() const override;

  bool isTerminal() const { return terminal_; }

 private:
  void takeIn();
  static std::int64_t nowMs();

  int fd_;
  bool terminal_ = false;
  bool ended_ = false;
  KeySequenceParser parser_;         // terminal input
  std::deque<unsigned char> plain_;  // input that is not a terminal, one byte a key
  std::int64_t lastByteMs_ = 0;      // when the last byte came, for the lone ESC
};

}  // namespace vok
