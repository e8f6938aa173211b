// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/controller_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "rtty/ita2.h"

namespace vok::test {
namespace {

using controller::ControllerCore;
using controller::StationEvent;
using std::chrono::milliseconds;
using Kind = StationEvent::Kind;

const controller::TimePoint t0 = controller::TimePoint{} + std::chrono::hours(1);

// Events as one readable line; adjacent air text is joined, so feeding the bytes one at
// a time gives the same line as feeding them at once.
std::string render(const std::vector<StationEvent>& events) {
  std::string line;
  bool inAir = false;
  for (const StationEvent& e : events) {
    if (e.kind == Kind::air) {
      if (!inAir) line += line.empty() ? "AIR(" : " AIR(";
      line += e.text;
      inAir = true;
      continue;
    }
    if (inAir) line += ")";
    inAir = false;
    if (!line.empty()) line += " ";
    switch (e.kind) {
      case Kind::keyUp:
        line += "UP";
        break;
      case Kind::keyDown:
        line += "DOWN";
        break;
      case Kind::command:
        line += "CMD(" + e.text + ")";
        break;
      case Kind::pause:
        line += "PAUSE";
        break;
      case Kind::restart:
        line += "RESTART";
        break;
      case Kind::air:
        break;
    }
  }
  if (inAir) line += ")";
  return line;
}

TEST(StandinCore, ModeMachineReadsWhatTheStationWrites) {
  struct Case {
    std::string written;
    std::string events;
  };
  const std::vector<Case> cases = {
      {"ECHO OFF\rEAS OFF\r", "CMD(ECHO OFF) CMD(EAS OFF)"},
      {"x\r\r\r::: De K1A VOK :::\r\x04\r", "UP AIR(\r\r::: De K1A VOK :::\r) DOWN"},
      {"x\rab\x13"
       "cd\x11"
       "e\x04\r",
       "UP AIR(ab) PAUSE AIR(cd) RESTART AIR(e) DOWN"},
      // A second key-up during a transmission is text to the air.
      {"x\rx\r\x04\r", "UP AIR(x\r) DOWN"},
      // Ctrl-D not followed by CR goes to the air with what follows it.
      {"x\r\x04Z\x04\x04\r", "UP AIR(\x04Z\x04) DOWN"},
      // In receive, text and Ctrl-D are only command lines; flow control works in both.
      {"hello\x04\r\x13\x11\r", "CMD(hello\x04) PAUSE RESTART CMD()"},
      {"X\rA\n\x04\rB\n\r", "UP AIR(A\n) DOWN CMD(B)"},
  };
  for (const Case& c : cases) {
    ControllerCore whole({0, nullptr});
    EXPECT_EQ(render(whole.fromStation(c.written)), c.events) << c.written;
    ControllerCore split({0, nullptr});
    std::vector<StationEvent> events;
    for (char ch : c.written) {
      for (StationEvent& e : split.fromStation(std::string(1, ch))) events.push_back(e);
    }
    EXPECT_EQ(render(events), c.events) << "byte by byte: " << c.written;
    EXPECT_FALSE(whole.transmitting());
    EXPECT_FALSE(whole.paused());
  }
}

TEST(StandinCore, AirReachesTheStationAtTheRttyRate) {
  ControllerCore core({5, nullptr});  // one character every 200 ms
  core.fromAir("abcdefghij", t0);
  EXPECT_EQ(core.dueForStation(t0), "a");
  EXPECT_EQ(core.dueForStation(t0 + milliseconds(199)), "");
  EXPECT_EQ(core.dueForStation(t0 + milliseconds(200)), "b");
  EXPECT_EQ(core.dueForStation(t0 + milliseconds(1000)), "cdef");
  EXPECT_EQ(core.nextDue(), t0 + milliseconds(1200));
  EXPECT_EQ(core.dueForStation(t0 + milliseconds(5000)), "ghij");
  EXPECT_FALSE(core.nextDue());
  // After a quiet spell the next character goes at once; right after the last one it
  // waits its turn.
  core.fromAir("k", t0 + milliseconds(9000));
  EXPECT_EQ(core.dueForStation(t0 + milliseconds(9000)), "k");
  core.fromAir("l", t0 + milliseconds(9050));
  EXPECT_EQ(core.dueForStation(t0 + milliseconds(9100)), "");
  EXPECT_EQ(core.dueForStation(t0 + milliseconds(9200)), "l");
}

TEST(StandinCore, KeyUpLosesWhatTheRemoteStillSendsButNotWhatIsDecoded) {
  ControllerCore core({5, nullptr});
  core.fromAir("VOKABC\r\n", t0);
  core.fromStation("\x13");  // paused: "V" is decoded and held
  EXPECT_EQ(core.dueForStation(t0), "");
  core.fromStation("x\r");
  EXPECT_TRUE(core.transmitting());
  EXPECT_EQ(core.cutAtLastKeyUp(), "OKABC\r\n");  // all but the decoded "V"
  EXPECT_EQ(core.fromAir("during", t0 + milliseconds(300)), 6u);
  EXPECT_EQ(core.dueForStation(t0 + milliseconds(5000)), "");
  core.fromStation("\x04\r\x11");
  EXPECT_EQ(core.dueForStation(t0 + milliseconds(5000)), "V");
  EXPECT_EQ(core.fromAir("after", t0 + milliseconds(6000)), 0u);
  EXPECT_EQ(core.dueForStation(t0 + milliseconds(7000)), "after");
}

TEST(StandinCore, PauseHoldsDeliveryAndRestartLosesNothing) {
  ControllerCore core({0, nullptr});
  core.fromStation("\x13");
  core.fromAir("held ", t0);
  core.fromAir("back", t0);
  EXPECT_EQ(core.dueForStation(t0), "");
  EXPECT_TRUE(core.receiveBusy());
  core.fromStation("\x11");
  EXPECT_EQ(core.dueForStation(t0), "held back");
  EXPECT_FALSE(core.receiveBusy());
}

TEST(StandinCore, ItaTwoFoldKeepsWhatItaTwoCarries) {
  struct Case {
    std::string text;
    std::string folded;
  };
  const std::vector<Case> cases = {
      {"Hello, World!", "HELLO, WORLD"},
      {"50% & [ok]; a=b+c/d (e)?'-:.", "50  OK A=B+C/D (E)?'-:."},
      {"tab\there\r\n", "TABHERE\r\n"},
      {"caf\xc3\xa9 \x7f\x1b", "CAF "},
      {"\a$#\"@_*<>", "\a"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rtty::foldIta2International(c.text), c.folded) << c.text;

  ControllerCore core({0, rtty::foldIta2International});
  EXPECT_EQ(render(core.fromStation("x\rDe k1a: Next? #1\r\x04\r")),
            "UP AIR(DE K1A: NEXT? 1\r) DOWN");
  core.fromAir(".read {demo}\n", t0);
  EXPECT_EQ(core.dueForStation(t0), ".READ DEMO\n");
}

}  // namespace
}  // namespace vok::test
