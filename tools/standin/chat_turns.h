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
// Pure: fed the station's air text, it says whose turn it is; nothing here fails.
#pragma once

#include <string>
#include <string_view>

namespace vok::standin {

class ChatTurns {
 public:
  // Text the station transmitted. True when the turn has just passed to the remote.
  bool onAir(std::string_view text) {
    const bool before = remoteTurn_;
    for (char c : text) take(c);
    return remoteTurn_ && !before;
  }

  // The station keyed up or down: whatever chat there was is over.
  void reset() {
    state_ = State::Reply;
    line_.clear();
    remoteTurn_ = false;
  }

  // Whether what the remote sends now reaches the station, the station transmitting.
  bool remoteTurn() const { return remoteTurn_; }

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
};

}  // namespace vok::standin
