// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/keyboard.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/terminal.h"

namespace vok {

namespace {

constexpr unsigned char kEsc = 27;
constexpr std::size_t kLongestBody = 16;  // longer than any sequence of the table

std::string scan(unsigned char code) { return std::string(1, '\0') + static_cast<char>(code); }

struct SequenceKey {
  std::string_view body;
  unsigned char scanCode;
};

// xterm, the linux console and their kin, with both cursor-key modes.
constexpr SequenceKey kSequences[] = {
    {"[A", 0x48},   {"[B", 0x50},   {"[C", 0x4D},   {"[D", 0x4B},   {"[H", 0x47},   {"[F", 0x4F},
    {"OA", 0x48},   {"OB", 0x50},   {"OC", 0x4D},   {"OD", 0x4B},   {"OH", 0x47},   {"OF", 0x4F},
    {"[1~", 0x47},  {"[7~", 0x47},  {"[4~", 0x4F},  {"[8~", 0x4F},  {"[2~", 0x52},  {"[3~", 0x53},
    {"[5~", 0x49},  {"[6~", 0x51},  {"OP", 0x3B},   {"OQ", 0x3C},   {"OR", 0x3D},   {"OS", 0x3E},
    {"[11~", 0x3B}, {"[12~", 0x3C}, {"[13~", 0x3D}, {"[14~", 0x3E}, {"[15~", 0x3F}, {"[17~", 0x40},
    {"[18~", 0x41}, {"[19~", 0x42}, {"[20~", 0x43}, {"[21~", 0x44}, {"[23~", 0x85}, {"[24~", 0x86},
    {"[[A", 0x3B},  {"[[B", 0x3C},  {"[[C", 0x3D},  {"[[D", 0x3E},  {"[[E", 0x3F},
};

bool isFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool isParameter(unsigned char b) { return b >= 0x20 && b <= 0x3F; }

}  // namespace

std::string keyForSequence(std::string_view body) {
  for (const SequenceKey& k : kSequences)
    if (k.body == body) return scan(k.scanCode);
  return {};
}

void KeySequenceParser::feed(std::string_view bytes) {
  for (char c : bytes) feed(static_cast<unsigned char>(c));
}

void KeySequenceParser::feed(unsigned char b) {
  switch (state_) {
    case State::Ground:
      if (b == kEsc) {
        state_ = State::Escape;
        body_.clear();
        overlong_ = false;
      } else if (b == 127) {
        key("\b");
      } else if (b == 0) {
        key(scan(0x03));
      } else {
        key(std::string(1, static_cast<char>(b)));
      }
      return;

    case State::Escape:
      if (b == '[' || b == 'O') {
        body_.push_back(static_cast<char>(b));
        state_ = b == '[' ? State::Csi : State::Ss3;
        return;
      }
      // ESC and then a key of its own (or ESC again): the ESC key, then that byte.
      key(std::string(1, static_cast<char>(kEsc)));
      state_ = State::Ground;
      feed(b);
      return;

    case State::Csi:
    case State::Ss3:
      if (state_ == State::Csi && b == '[' && body_ == "[") {
        body_.push_back('[');
        state_ = State::CsiBracket;
        return;
      }
      if (isParameter(b)) {
        if (body_.size() < kLongestBody)
          body_.push_back(static_cast<char>(b));
        else
          overlong_ = true;
        return;
      }
      if (isFinal(b)) {
        body_.push_back(static_cast<char>(b));
        finish(body_);
        return;
      }
      // A control byte, DEL or a byte above 127 cannot continue a sequence: drop what
      // was collected and take the byte as it is.
      state_ = State::Ground;
      feed(b);
      return;

    case State::CsiBracket:
      if (isFinal(b)) {
        body_.push_back(static_cast<char>(b));
        finish(body_);
        return;
      }
      state_ = State::Ground;
      feed(b);
      return;
  }
}

void KeySequenceParser::finish(std::string_view body) {
  state_ = State::Ground;
  if (overlong_) return;
  std::string k = keyForSequence(body);
  if (!k.empty()) key(std::move(k));
}

void KeySequenceParser::cutShort() {
  if (state_ == State::Escape) key(std::string(1, static_cast<char>(kEsc)));
  state_ = State::Ground;
}

std::string KeySequenceParser::takeKey() {
  if (keys_.empty()) return {};
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

PosixKeyboard::PosixKeyboard(int fd) : fd_(fd) { terminal_ = enterRawMode(fd); }

PosixKeyboard::~PosixKeyboard() {
  if (terminal_) restoreTerminal(fd_);
}

std::int64_t PosixKeyboard::nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void PosixKeyboard::takeIn() {
  if (ended_) return;
  // Keys already waiting come first; what is still in the input stays there meanwhile.
  if (terminal_ ? parser_.hasKey() : !plain_.empty()) return;

  pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, 0);
  if (ready < 0) {
    if (errno == EINTR) throwIfStopRequested();
    return;
  }
  if (ready == 0) return;
  if (p.revents & POLLNVAL) {
    ended_ = true;
    return;
  }

  unsigned char buffer[512];
  ssize_t got = read(fd_, buffer, sizeof buffer);
  if (got > 0) {
    lastByteMs_ = nowMs();
    if (terminal_)
      parser_.feed(
          std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got)));
    else
      plain_.insert(plain_.end(), buffer, buffer + got);
    return;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    if (errno == EINTR) throwIfStopRequested();
    return;
  }
  // End of input, a hung-up terminal (EIO, or nothing to read with the line gone) or
  // a descriptor that fails: no key can come again. A terminal in raw mode reads 0
  // when there is simply nothing yet, which poll does not report as readable.
  if (got == 0 && terminal_ && !(p.revents & (POLLHUP | POLLERR))) return;
  ended_ = true;
}

int PosixKeyboard::decidesWithinMs() const {
  if (!terminal_ || parser_.hasKey() || !parser_.midSequence()) return -1;
  const std::int64_t left = kEscapeWaitMs - (nowMs() - lastByteMs_);
  return left > 0 ? static_cast<int>(left) : 0;
}

std::string PosixKeyboard::readKey() {
  throwIfStopRequested();
  takeIn();
  if (!terminal_) {
    if (plain_.empty()) return {};
    std::string k(1, static_cast<char>(plain_.front()));
    plain_.pop_front();
    return k;
  }
  if (!parser_.hasKey() && parser_.midSequence() &&
      (ended_ || nowMs() - lastByteMs_ >= kEscapeWaitMs))
    parser_.cutShort();
  return parser_.takeKey();
}

}  // namespace vok
