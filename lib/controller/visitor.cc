// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/visitor.h"

#include <cstdio>

namespace vok::controller {

namespace {

// %g drops trailing zeros, so a timeout of 60 seconds reads "60 s" and one of 2500 ms "2.5 s".
std::string secondsText(Clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(d).count());
  return text;
}

// A line of the air as it can be printed: control characters as ^X, high bytes as hex.
std::string printable(const std::string& text) {
  std::string shown;
  // Read as unsigned, since with a signed char the bytes from 128 up would be negative and take
  // the control-character branch.
  for (unsigned char c : text) {
    if (c < 32) {
      shown += '^';
      // The bell, 7, becomes 7 + 64 = 71, which is G, so it prints as ^G.
      shown += static_cast<char>(c + 64);
    } else if (c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

}  // namespace

// Lays out the whole visit in advance. The order matters: .DIR, .READ and .DELETE look for the
// message that the .WRITE step saves. The time given starts the wait for the setup commands.
Visitor::Visitor(VisitorOptions options, std::ostream& out, TimePoint now)
    : options_(std::move(options)), out_(out), lastActivity_(now) {
  const std::string next = "VOK: Next?";
  // The logon word comes from options_, because the parameter has already been moved from.
  steps_.push_back({"logon", {options_.logon}, {"\r\n"}, next, {"VOK Online at", next}});
  steps_.push_back({".HELP", {".HELP"}, {"\r\n"}, next, {"Commands"}});
  // Every line ends with CR LF, as a real RTTY station sends it.
  const std::vector<std::string> message = {
      "This is the visitor's test message.",
      "It came in over the air at an RTTY rate.",
      "73 (best regards) to the SysOp.",
  };
  Step write{
      ".WRITE DEMO", {".WRITE DEMO"}, {"\r\n"}, next, {"== Message DEMO has been saved to disk"}};
  // Each line gets its end in the same pass: poll reads both vectors with one index, so they must
  // have equal length.
  for (std::size_t i = 0; i < message.size(); ++i) {
    write.lines.push_back(message[i]);
    write.ends.push_back("\r\n");
  }
  write.lines.push_back(".END");
  write.ends.push_back("\r\n");
  steps_.push_back(write);
  steps_.push_back({".DIR", {".DIR"}, {"\r\n"}, next, {"DEMO"}});
  // The reply must hold the very lines that were sent, which checks the message's way there and
  // back.
  steps_.push_back({".READ DEMO", {".READ DEMO"}, {"\r\n"}, next, message});
  // The message is the visitor's own: it goes again, so the next visit starts afresh.
  steps_.push_back(
      {".DELETE DEMO", {".DELETE DEMO"}, {"\r\n"}, next, {"== DEMO was deleted from disk"}});
  const std::string thanks = "Thank you for checking in.";
  // The last step ends at the farewell instead of the prompt that closes the other steps.
  steps_.push_back({".EXIT", {".EXIT"}, {"\r\n"}, thanks, {thanks}});
}

// Replies arrive folded, so expected texts are folded before the search: under foldBaudot "VOK:
// Next?" is looked for as "VOK: NEXT?". This needs the same fold here as in the controller.
std::string Visitor::airForm(const std::string& text) const {
  return options_.fold ? options_.fold(text) : text;
}

void Visitor::fail(const std::string& what) {
  // Prints an unfinished line first, so the report shows what was heard before the failure.
  flushHeard();
  failure_ = what;
  phase_ = Phase::finished;
  out_ << "visitor: FAILED: " << what << std::endl;
}

void Visitor::hear(const std::string& text) {
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      // CR LF prints one line, at the CR, and its LF is skipped; CR CR or a lone LF prints a line
      // of its own, perhaps empty. lastWasCr_ is a member because a pair may be split between two
      // events.
      if (!(c == '\n' && lastWasCr_)) {
        out_ << "visitor: < " << printable(heardLine_) << '\n';
        heardLine_.clear();
      }
      lastWasCr_ = c == '\r';
    } else {
      heardLine_ += c;
      lastWasCr_ = false;
    }
  }
  out_.flush();
}

// Prints text that no line end has closed, such as a prompt, before a key change or a failure is
// reported.
void Visitor::flushHeard() {
  if (!heardLine_.empty()) out_ << "visitor: < " << printable(heardLine_) << '\n';
  heardLine_.clear();
  out_.flush();
}

void Visitor::onStation(const StationEvent& event, TimePoint now) {
  // Every kind of event, a pause or a command line included, restarts the quiet time and the reply
  // timeout.
  lastActivity_ = now;
  switch (event.kind) {
    case StationEvent::Kind::air:
      hear(event.text);
      // Outside this phase the air is printed but not collected, so text sent before the step
      // cannot count as its reply.
      if (phase_ == Phase::awaitingReply) reply_ += event.text;
      break;
    case StationEvent::Kind::keyUp:
      flushHeard();
      out_ << "visitor: (station keys up)" << std::endl;
      break;
    case StationEvent::Kind::keyDown:
      flushHeard();
      out_ << "visitor: (station keys down)" << std::endl;
      // Replies are judged only at key-down: the next line sent during a transmission would be
      // lost to the half-duplex receive path.
      if (phase_ == Phase::awaitingReply) checkReply();
      break;
    case StationEvent::Kind::command:
      // Matching only the end of the line accepts the command even with stray characters before
      // it.
      if (event.text.ends_with("EAS OFF")) setupSeen_ = true;
      break;
    case StationEvent::Kind::pause:
    case StationEvent::Kind::restart:
      break;
  }
}

void Visitor::checkReply() {
  const Step& step = steps_[step_];
  // A key-down before the end text (a tuning pattern's, say) does not end the reply.
  if (reply_.find(airForm(step.endText)) == std::string::npos) return;
  for (const std::string& text : step.expect) {
    if (reply_.find(airForm(text)) == std::string::npos) {
      fail(step.name + " reply lacks \"" + airForm(text) + "\"");
      return;
    }
  }
  out_ << "visitor: reply ok" << std::endl;
  // After the last step step_ equals steps_.size(), so the phase must become finished here; the
  // other phases may index steps_ with it.
  if (++step_ == steps_.size()) {
    phase_ = Phase::finished;
    out_ << "visitor: all checks passed" << std::endl;
  } else {
    phase_ = Phase::readyToSend;
  }
}

std::string Visitor::poll(TimePoint now, bool stationTransmitting, bool receiveBusy) {
  switch (phase_) {
    case Phase::finished:
      return {};
    case Phase::waitingSetup:
      if (!setupSeen_) {
        if (now - lastActivity_ > options_.replyTimeout) {
          fail("no setup commands (ECHO OFF, EAS OFF) from the station within " +
               secondsText(options_.replyTimeout));
        }
        return {};
      }
      // With a quiet time of 2 s, setup last heard at 10 s allows the logon at 12 s; an event at
      // 11 s moves that to 13 s.
      if (stationTransmitting || now - lastActivity_ < options_.quiet) return {};
      phase_ = Phase::readyToSend;
      [[fallthrough]];
    case Phase::readyToSend: {
      if (stationTransmitting) return {};
      const Step& step = steps_[step_];
      std::string text;
      for (std::size_t i = 0; i < step.lines.size(); ++i) {
        out_ << "visitor: sent " << step.lines[i] << '\n';
        text += step.lines[i] + step.ends[i];
      }
      out_.flush();
      // Without this, the previous step's prompt would already satisfy the end text of the new
      // one.
      reply_.clear();
      lastActivity_ = now;
      phase_ = Phase::awaitingReply;
      return text;
    }
    case Phase::awaitingReply:
      if (receiveBusy) {
        // The timeout thus starts once the station has been handed our last byte: 120 characters
        // at 6 a second take about 20 s that do not count.
        lastActivity_ = now;  // our own text is still on its way
      } else if (now - lastActivity_ > options_.replyTimeout) {
        const Step& step = steps_[step_];
        fail(step.name + " reply: no \"" + airForm(step.endText) +
             "\" and key-down, the station was silent for " + secondsText(options_.replyTimeout));
      }
      return {};
  }
  return {};
}

std::optional<TimePoint> Visitor::wakeAt() const {
  switch (phase_) {
    case Phase::finished:
      return std::nullopt;
    case Phase::waitingSetup:
      // Before setup this is the moment the wait fails; afterwards it is the end of the quiet
      // time.
      return lastActivity_ + (setupSeen_ ? options_.quiet : options_.replyTimeout);
    case Phase::readyToSend:
      return std::nullopt;  // sent at the next pass, or at the key-down that allows it
    case Phase::awaitingReply:
      return lastActivity_ + options_.replyTimeout;
  }
  return std::nullopt;
}

}  // namespace vok::controller
