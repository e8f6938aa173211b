// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted visitor: a remote station that logs in, uses the mailbox and logs out,
// checking every reply on the way.
//
// How it works: the visitor hears the air as the controller reports it (onStation) and
// puts its own text on the air when poll returns it; the caller hands that text to the
// controller's receive path, so it reaches the station at the RTTY rate like any
// remote's. It waits for the station's setup commands and a quiet moment, sends the
// logon word, and then runs its steps in order: each sends a line or a few (ended by CR
// LF, as an RTTY station sends them), waits for the station to transmit a reply that
// holds the step's end text and to key down, and checks the reply holds what it must.
// Every line sent and every line heard is printed on `out` as it goes.
//
// The first failed check ends the visit: done() turns true, passed() false and
// failure() names the check. A reply times out when the station stays silent for
// replyTimeout: before it starts answering, or in the middle of a reply. The time the
// visitor's own text takes to reach the station does not count.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "controller/controller_core.h"

namespace vok::controller {

struct VisitorOptions {
  std::string logon;  // the station's logon word
  Clock::duration replyTimeout = std::chrono::seconds(60);
  Clock::duration quiet = std::chrono::seconds(2);  // silence after setup before logon
  // How the air folds text (the ITA2 fold in the figures of the modem or the stand-in);
  // nullptr for none.
  AirFold fold = nullptr;
};

class Visitor {
 public:
  Visitor(VisitorOptions options, std::ostream& out, TimePoint now);

  // Something the station made the controller do, at `now`.
  void onStation(const StationEvent& event, TimePoint now);

  // One pass of the stand-in's loop: returns the text to put on the air now (often
  // none). stationTransmitting and receiveBusy are the controller's state.
  std::string poll(TimePoint now, bool stationTransmitting, bool receiveBusy);

  // When poll next has something to do even if nothing else happens.
  std::optional<TimePoint> wakeAt() const;

  bool done() const { return phase_ == Phase::finished; }
  bool passed() const { return done() && failure_.empty(); }
  const std::string& failure() const { return failure_; }

 private:
  struct Step {
    std::string name;                 // how reports name the step
    std::vector<std::string> lines;   // each sent with its line end
    std::vector<std::string> ends;    // line ends, one for each line
    std::string endText;              // the reply is complete at a key-down after this
    std::vector<std::string> expect;  // texts the reply must hold
  };
  enum class Phase { waitingSetup, readyToSend, awaitingReply, finished };

  void fail(const std::string& what);
  void checkReply();
  void hear(const std::string& text);
  void flushHeard();
  std::string airForm(const std::string& text) const;

  VisitorOptions options_;
  std::ostream& out_;
  std::vector<Step> steps_;
  std::size_t step_ = 0;  // the step being sent or awaited
  Phase phase_ = Phase::waitingSetup;
  bool setupSeen_ = false;  // "EAS OFF" has come from the station
  TimePoint lastActivity_;  // the station's last event, or our text's last byte
  std::string reply_;       // the air since the step was sent
  std::string heardLine_;   // the line of the air being printed
  bool lastWasCr_ = false;  // an LF right after a CR ends no second line
  std::string failure_;
};

}  // namespace vok::controller
