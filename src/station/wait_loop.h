// SPDX-License-Identifier: GPL-3.0-or-later
// The one loop of the station's waits: the idle monitor, the command wait, the upload
// and the refused upload, the page wait, the chat and the wait for a lost line. Each of
// them is a WaitState that says what it does with a key, a received character and a pass
// that brought nothing; the loop does the reading, the showing and the pausing for all.
//
// One pass of the loop:
//   1. the step becomes the state's keyStep; the SysOp's key is read into lastKey (empty
//      when none, shown as typed when showKeys) and handed to onKey;
//   2. unless the pass is over, the step becomes charStep and, when the state reads the
//      line, each waiting character is read into lastChar, shown on the screen (a line
//      feed only when showLineFeeds) and handed to onChar, until none is waiting or the
//      pass is over (beforeChars runs once before the first);
//   3. a pass that brought neither a key nor a character is idle: onIdle, then the pause.
//      The pause blocks until a key or a character may have come, or until the state's
//      count reaches its limit (LoopPause). A state that naps instead (napNanos) takes
//      every pass as idle and ends it in a look at the keyboard and a nap of that length.
// A handler's Turn says what becomes of the pass: it goes on, it is over (the next pass
// begins at once, without a pause: a line ended), or the station leaves for a state.
// Before each pass the SysOp's requests from afar are taken (station/control_requests.h):
// those of the state's own (answer, chat...) go to onRequest, the rest are the station's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/location.h"
#include "control/control_request.h"
#include "state/states.h"
#include "station/station.h"

namespace vok {

class Turn {
 public:
  static Turn goOn() { return Turn(Kind::GoOn, StateId::End); }
  static Turn passOver() { return Turn(Kind::PassOver, StateId::End); }
  static Turn leaveFor(StateId next) { return Turn(Kind::Leave, next); }
  // Leaves for `next` when there is one, else goes on.
  static Turn leaveIf(std::optional<StateId> next) { return next ? leaveFor(*next) : goOn(); }

  bool over() const { return kind_ != Kind::GoOn; }
  bool leaves() const { return kind_ == Kind::Leave; }
  StateId next() const { return next_; }

 private:
  enum class Kind { GoOn, PassOver, Leave };
  Turn(Kind kind, StateId next) : kind_(kind), next_(next) {}
  Kind kind_;
  StateId next_;
};

class WaitState {
 public:
  virtual ~WaitState() = default;

  // The key of this pass, empty when none came.
  virtual Turn onKey(const std::string& key) = 0;
  // Once in a pass, before its first received character.
  virtual void beforeChars() {}
  // One received character, already in lastChar and on the screen.
  virtual Turn onChar(char /*c*/) { return Turn::goOn(); }
  // A pass that brought nothing, before its pause.
  virtual Turn onIdle() { return Turn::goOn(); }
  // A request of the SysOp's from afar that this state takes as its own (answer in the
  // page wait, chat in the chat, identify at the idle monitor): what it did, with `reply`
  // set ("ok"), or nothing when the request is not this state's to take.
  virtual std::optional<Turn> onRequest(const ControlRequest& /*request*/, std::string& /*reply*/) {
    return std::nullopt;
  }

  Location keyStep = Location::Unset;   // the step while the key is read and handled
  Location charStep = Location::Unset;  // the step while the line is read and paused on
  bool showKeys = true;                 // the key goes to the screen as it is read
  bool readsLine = true;                // the waiting characters are read
  bool showLineFeeds = false;           // a received line feed is shown too
  std::uint64_t napNanos = 0;           // not 0: every pass ends in a nap this long
  std::uint32_t* count = nullptr;       // the count the pause advances; null: none
  std::uint32_t limit = 0;              // the limit that count's state tests it for
};

// Runs passes of `state` until a handler leaves; returns the state to go on at.
StateId runWait(Station& st, WaitState& state);

}  // namespace vok
