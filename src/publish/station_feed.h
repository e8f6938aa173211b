// SPDX-License-Identifier: GPL-3.0-or-later
// What the station publishes about itself: its screen, its state and its log's events,
// as JSON records on a Publisher (publish/publisher.h), for a program that shows the
// station to a person (vok232-web).
//
// How it works: the station's Screen and EventLog are wrapped (PublishedScreen,
// PublishedLog) and the station loop tells the feed each state it enters. Every record
// is one JSON object with a sequence number "seq" that counts up from 1 for the run:
//   {"seq":1,"type":"hello","since":"2026-12-22T19:30:05Z","state":"start","air":"on"}
//   {"seq":2,"type":"screen","op":"print"|"line"|"clear","text":"..."}
//   {"seq":3,"type":"state","state":"idle"}
//   {"seq":4,"type":"log","line":"2026-12-22T19:31:00Z logon remote"}
//   {"seq":5,"type":"air","air":"off","by":"web 192.0.2.7"}
// Screen text is what the SysOp's terminal shows (base/glyphs.h: code-page 437
// glyphs in UTF-8, CR LF line ends). States: start, idle, session, upload, page, chat,
// line lost, line back, stopping. Off the air is no state of its own: "air" says whether
// the station is on the air ("off": nothing is sent, no logon answered), in the hello and
// in a record at each change, with who asked ("by"). A reader that connects gets a hello
// with the state and the air now and the screen's last records, then the live ones.
//
// Failures: none; nothing here ever stops or slows the station.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/event_log.h"
#include "platform/screen.h"
#include "publish/publisher.h"
#include "state/states.h"

namespace vok {

class StationFeed {
 public:
  // Publishes on `publisher`; `since` is the start time shown to readers (ISO 8601).
  StationFeed(Publisher& publisher, std::string since);

  void screen(const char* op, const std::string& stationBytes);
  void logged(const std::string& line);
  // The station loop enters `state`.
  void entered(StateId state);
  // The station goes off the air (false) or back on it (true), as `by` asked.
  void air(bool onAir, const std::string& by);

  const std::string& state() const { return state_; }

 private:
  void setState(const std::string& name);
  void send(const std::string& body, bool keep);

  Publisher& publisher_;
  std::string since_;
  std::string state_ = "start";
  bool onAir_ = true;
  std::uint64_t seq_ = 0;
  bool lastWasCR_ = false;
  std::deque<std::string> recent_;  // the last screen records' bodies, for a new reader
};

// The name a reader sees for a state of the station loop.
const char* publishedState(StateId state);

// The station's screen, published as it is shown.
class PublishedScreen : public Screen {
 public:
  PublishedScreen(Screen& inner, StationFeed& feed) : inner_(inner), feed_(feed) {}
  void clear() override;
  void print(const std::string& text) override;
  void printLine(const std::string& text) override;

 private:
  Screen& inner_;
  StationFeed& feed_;
};

// The session log, published line by line; `inner` null: only published.
class PublishedLog : public EventLog {
 public:
  PublishedLog(EventLog* inner, StationFeed& feed) : inner_(inner), feed_(feed) {}
  bool append(const std::string& line, std::string& why) override;

 private:
  EventLog* inner_;
  StationFeed& feed_;
};

}  // namespace vok
