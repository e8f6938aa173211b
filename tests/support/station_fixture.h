// SPDX-License-Identifier: GPL-3.0-or-later
// A station on fake devices: a configured, opened line and nobody logged in yet.
#pragma once

#include <string>

#include "base/chars.h"
#include "loop/station_loop.h"
#include "station/station.h"
#include "support/fakes.h"

namespace vok::test {

struct StationFixture {
  StationFixture()
      : serial(clock),
        port(serial),
        waiter(clock),
        st(Devices{keyboard, screen, clock, waiter, files, speaker, &commands, &port, &control},
           &serial) {
    st.s.config = StationConfig{"W1AW", "Hiram", "1", "1200", "E", "7", "1"};
    st.s.logonTrigger = logonTrigger(st.s.config.callsign);
  }

  // Runs the station from `first` until it ends (or the script runs out: ScriptEnded).
  int run(StateId first = StateId::IdleScreen) { return runStation(st, first); }

  // Characters arriving from the air once the station next goes quiet.
  void air(const std::string& bytes) {
    waiter.then([this, bytes] { serial.receive(bytes); });
  }
  // A key pressed once the station next goes quiet.
  void key(const std::string& k) {
    waiter.then([this, k] { keyboard.press(k); });
  }
  void exitKey() { key(std::string(1, kCtrlE)); }
  // A request of the SysOp's from afar once the station next goes quiet.
  void request(const std::string& packet) {
    waiter.then([this, packet] { control.request(packet); });
  }

  // The bytes written from the first one that follows `marker` on.
  std::string sentAfter(const std::string& marker) const {
    const std::string all = serial.bytes();
    const std::size_t at = all.find(marker);
    return at == std::string::npos ? std::string() : all.substr(at + marker.size());
  }

  FakeClock clock;
  FakeSerial serial;
  FakeSerialPort port;
  FakeKeyboard keyboard;
  FakeScreen screen;
  FakeWaiter waiter;
  FakeFileStore files;
  FakeSpeaker speaker;
  FakeCommands commands;
  FakeControl control;
  Station st;
};

// The station with a session log, its lines kept.
struct LoggedFixture : StationFixture {
  LoggedFixture() {
    st.options.logFile = "vok232.log";
    st.log.writeTo(&log, st.options.logFile);
  }
  FakeEventLog log;
};

}  // namespace vok::test
