// SPDX-License-Identifier: GPL-3.0-or-later
// Turns in the SysOp's chat, for a remote on the stand-in's air.
//
// How it works: a page (.TALK) is answered with "== Paging <SysOp>" and then either the
// refusal ("== Sorry, ...") or the chat, in which the station stays keyed from the page
// until the prompt after it and puts the SysOp's keys on the air as they are typed. On
// the air itself the two sides of a chat take turns, an over ending at a line end; so
// here, once the chat has begun, each line end of the SysOp's hands the turn to the
// remote, whose text then reaches the station (which shows it to the SysOp), and the
// SysOp's next key takes it back. Outside a chat nothing changes: text sent while the
// station transmits is lost. A key-up or key-down ends the chat's turns.
//
// Telling the remote: the turn is the remote's at once, but it is told so (tellNow) only
// once the air has stayed quiet for kTurnSettles after the line end. A SysOp who ends a
// line and waits has handed the turn over; a Ctrl-A that ends the chat has not: the
// station's prompt follows at once, its lines paced a few ticks apart and its key-down a
// second after it, and the key-down ends the chat before the remote is told anything.
//
// Pure: fed the station's air text and the time, it says whose turn it is; nothing here
// fails.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vok::standin {

// Quiet on the air after the SysOp's line end before the remote is told it may send:
// longer than the second between the prompt after a chat and its key-down.
inline constexpr std::chrono::milliseconds kTurnSettles{1500};

class ChatTurns {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Text the station transmitted at `now`. True when the turn has just passed to the
  // remote.
  bool onAir(std::string_view text, TimePoint now) {
    const bool before = remoteTurn_;
    for (char c : text) take(c);
    if (!text.empty()) lastAir_ = now;
    if (remoteTurn_ && !before) toTell_ = true;
    if (!remoteTurn_) toTell_ = false;
    return remoteTurn_ && !before;
  }

  // The station keyed up or down: whatever chat there was is over.
  void reset() {
    state_ = State::Reply;
    line_.clear();
    remoteTurn_ = false;
    toTell_ = false;
  }

  // Whether what the remote sends now reaches the station, the station transmitting.
  bool remoteTurn() const { return remoteTurn_; }

  // When the remote is to be told that the turn is its own, if it is to be.
  std::optional<TimePoint> tellAt() const {
    if (!toTell_) return std::nullopt;
    return lastAir_ + kTurnSettles;
  }

  // True once, when the time has come to tell the remote (see above).
  bool tellNow(TimePoint now) {
    if (!toTell_ || now < lastAir_ + kTurnSettles) return false;
    toTell_ = false;
    return true;
  }

 private:
  enum class State { Reply, Paged, Chat };

  static constexpr std::string_view kPaging = "== Paging ";
  static constexpr std::string_view kRefusal = "== Sorry, ";

  void take(char c) {
    switch (state_) {
      case State::Reply:
        if (c == '\r' || c == '\n') {
          if (line_.rfind(kPaging, 0) == 0) state_ = State::Paged;
          line_.clear();
        } else if (line_.size() < kPaging.size()) {
          line_ += c;
        }
        return;
      case State::Paged:
        // The refusal, or the SysOp's first key: what follows the paging line decides.
        if (line_.empty() && (c == '\r' || c == '\n')) return;
        line_ += c;
        if (kRefusal.substr(0, line_.size()) == line_) {
          if (line_.size() == kRefusal.size()) reset();
          return;
        }
        state_ = State::Chat;
        remoteTurn_ = false;
        return;
      case State::Chat:
        remoteTurn_ = c == '\r' || c == '\n';
        return;
    }
  }

  State state_ = State::Reply;
  std::string line_;         // the start of the line being transmitted, or after the page
  bool remoteTurn_ = false;  // the SysOp ended a line of the chat: the remote may send
  bool toTell_ = false;      // the remote has not been told of its turn yet
  TimePoint lastAir_{};      // when the station last transmitted
};

}  // namespace vok::standin
