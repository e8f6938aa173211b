// SPDX-License-Identifier: GPL-3.0-or-later
// The one wait loop itself, under a scripted wait state: what each pass hands to the
// state, what each Turn does to the pass, when the loop pauses or naps and how far a
// pause advances a count, what it shows and which step it is at.
#include "station/wait_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/fakes.h"

namespace vok::test {
namespace {

constexpr StateId kLeft = StateId::Chat;  // where a scripted leave goes

// A waiter that writes each pause, look and nap into the log before the fake's own.
class LoggingWaiter : public FakeWaiter {
 public:
  LoggingWaiter(FakeClock& c, std::string& log) : FakeWaiter(c), log_(log) {}

  std::uint64_t awaitInput(std::uint64_t nanos) override {
    if (nanos == kNoDeadline)
      log_ += " pause";
    else if (nanos == 0)
      log_ += " look";
    else
      log_ += " pause:" + std::to_string(nanos / kPassNanos);
    return FakeWaiter::awaitInput(nanos);
  }
  void sleepNanos(std::uint64_t nanos) override {
    log_ += " nap";
    FakeWaiter::sleepNanos(nanos);
  }

 private:
  std::string& log_;
};

// A wait state that writes down each call the loop makes, and answers with the turns it
// is given in order (goOn once they run out). With a count, each idle pass counts it
// first, as the states do, and leaves when it reaches the limit.
class ScriptedWait : public WaitState {
 public:
  ScriptedWait(std::string& log, const Location& step) : log_(log), step_(step) {
    keyStep = Location::CommandRead;
    charStep = Location::UploadRead;
  }

  Turn onKey(const std::string& key) override {
    log_ += key.empty() ? " key" : " key:" + key;
    steps.push_back(step_);
    return next(keyTurns);
  }
  void beforeChars() override {
    log_ += " before";
    steps.push_back(step_);
  }
  Turn onChar(char c) override {
    log_ += std::string(" char:") + c;
    steps.push_back(step_);
    return next(charTurns);
  }
  Turn onIdle() override {
    if (count != nullptr) {
      log_ += " idle@" + std::to_string(++*count);
      if (*count == limit) return Turn::leaveFor(kLeft);
      return Turn::goOn();
    }
    log_ += " idle";
    return next(idleTurns);
  }

  std::deque<Turn> keyTurns, charTurns, idleTurns;
  std::vector<Location> steps;  // the station's step at each call

 private:
  static Turn next(std::deque<Turn>& turns) {
    if (turns.empty()) return Turn::goOn();
    const Turn t = turns.front();
    turns.pop_front();
    return t;
  }

  std::string& log_;
  const Location& step_;
};

// A station on fakes whose waiter writes into `log`; the script's end ends the run.
struct WaitFixture {
  WaitFixture()
      : serial(clock),
        waiter(clock, log),
        st(Devices{keyboard, screen, clock, waiter, files, speaker}, &serial),
        state(log, st.step) {
    waiter.passLimit = 0;  // a pause after the script's last action ends the run
  }

  // Runs the loop; the log ends in " leave" or, when the script ran out, " end".
  std::string run() {
    try {
      if (runWait(st, state) == kLeft) log += " leave";
    } catch (const ScriptEnded&) {
      log += " end";
    }
    return log.substr(1);
  }

  std::string log;
  FakeClock clock;
  FakeSerial serial;
  LoggingWaiter waiter;
  FakeKeyboard keyboard;
  FakeScreen screen;
  FakeFileStore files;
  FakeSpeaker speaker;
  Station st;
  ScriptedWait state;
};

TEST(WaitLoop, EachTurnDecidesWhatIsLeftOfThePass) {
  struct Case {
    const char* what;
    std::string key;    // pressed before the first pass ("" none)
    std::string chars;  // waiting before the first pass
    std::deque<Turn> keyTurns, charTurns, idleTurns;
    int quietPauses;  // pauses the script answers with nothing before it ends
    const char* log;
  };
  const Case cases[] = {
      {"a pass that brings nothing is idle, then pauses",
       "",
       "",
       {},
       {},
       {},
       1,
       "key idle pause key idle pause end"},
      {"a key and the waiting characters, then the next pass at once",
       "a",
       "xy",
       {},
       {},
       {},
       0,
       "key:a before char:x char:y key idle pause end"},
      {"characters alone are not idle either",
       "",
       "x",
       {},
       {},
       {},
       0,
       "key before char:x key idle pause end"},
      {"a key that ends the pass leaves the characters for the next",
       "a",
       "xy",
       {Turn::passOver()},
       {},
       {},
       0,
       "key:a key before char:x char:y key idle pause end"},
      {"a character that ends the pass leaves the rest for the next",
       "",
       "xyz",
       {},
       {Turn::goOn(), Turn::passOver()},
       {},
       0,
       "key before char:x char:y key before char:z key idle pause end"},
      {"a key that ends the pass when nothing else came: no pause",
       "a",
       "",
       {Turn::passOver()},
       {},
       {},
       0,
       "key:a key idle pause end"},
      {"a pass its key's handler ends is over even with no key: no idle, no pause",
       "",
       "",
       {Turn::passOver()},
       {},
       {},
       0,
       "key key idle pause end"},
      {"leaving at a key reads no character",
       "a",
       "xy",
       {Turn::leaveFor(kLeft)},
       {},
       {},
       0,
       "key:a leave"},
      {"leaving at a character reads no more",
       "",
       "xyz",
       {},
       {Turn::goOn(), Turn::leaveFor(kLeft)},
       {},
       0,
       "key before char:x char:y leave"},
      {"leaving at an idle pass does not pause",
       "",
       "",
       {},
       {},
       {Turn::goOn(), Turn::leaveFor(kLeft)},
       1,
       "key idle pause key idle leave"},
      {"an idle pass that ends the pass still pauses",
       "",
       "",
       {},
       {},
       {Turn::passOver()},
       0,
       "key idle pause end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaitFixture f;
    if (!c.key.empty()) f.keyboard.press(c.key);
    f.serial.receive(c.chars);
    f.state.keyTurns = c.keyTurns;
    f.state.charTurns = c.charTurns;
    f.state.idleTurns = c.idleTurns;
    for (int i = 0; i < c.quietPauses; ++i) f.waiter.then([] {});
    EXPECT_EQ(f.run(), c.log);
  }
}

TEST(WaitLoop, WhatArrivesDuringAPauseIsTheNextPasssInput) {
  WaitFixture f;
  f.waiter.then([&f] { f.keyboard.press("k"); });
  f.waiter.then([&f] { f.serial.receive("ab"); });
  f.waiter.then([&f] {
    f.keyboard.press("q");
    f.serial.receive("c");
  });
  EXPECT_EQ(f.run(),
            "key idle pause key:k key idle pause key before char:a char:b key idle pause "
            "key:q before char:c key idle pause end");
}

TEST(WaitLoop, AStateThatDoesNotReadTheLineLeavesItsCharactersWaiting) {
  WaitFixture f;
  f.state.readsLine = false;
  f.serial.receive("xy");
  f.keyboard.press("a");
  EXPECT_EQ(f.run(), "key:a key idle pause end");
  EXPECT_EQ(f.st.controller.charsWaiting(), 2u);
}

// A napping state takes every pass as idle, key or not, and ends it in a look at the
// keyboard and a nap of its length: never a pause.
TEST(WaitLoop, ANapEndsEveryPassInALookAndASleep) {
  WaitFixture f;
  f.state.napNanos = 7000;
  f.state.readsLine = false;
  f.keyboard.press("a");
  f.waiter.then([] {});
  const std::uint64_t before = f.clock.dayNanos();
  EXPECT_EQ(f.run(), "key:a idle look nap key idle look end");
  EXPECT_EQ(f.clock.dayNanos() - before, 7000u);  // one nap of the state's length
}

// The pause is given the passes left before the count's limit, and adds the passes that
// went by beyond the one the state counts next, never past the limit.
TEST(WaitLoop, APauseAdvancesTheCountTowardItsLimitAndNeverPastIt) {
  WaitFixture f;
  std::uint32_t quiet = 0;
  f.state.count = &quiet;
  f.state.limit = 10;
  f.waiter.then([&f] { f.waiter.nextPause = 4 * kPassNanos; });   // 4 passes went by
  f.waiter.then([&f] { f.waiter.nextPause = 20 * kPassNanos; });  // far beyond the limit
  EXPECT_EQ(f.run(), "key idle@1 pause:9 key idle@5 pause:5 key idle@10 leave");
  EXPECT_EQ(quiet, 10u);
}

TEST(WaitLoop, KeysAndCharactersAreShownAsTheStateAsksAndKeptAsTheLastOnes) {
  struct Case {
    const char* what;
    bool showKeys;
    bool showLineFeeds;
    const char* shown;
  };
  const Case cases[] = {
      {"keys shown, line feeds not", true, false, "ka\rb"},
      {"line feeds shown too", true, true, "ka\r\nb"},
      {"keys not shown", false, false, "a\rb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaitFixture f;
    f.state.showKeys = c.showKeys;
    f.state.showLineFeeds = c.showLineFeeds;
    f.keyboard.press("k");
    f.serial.receive("a\r\nb");
    f.run();
    EXPECT_EQ(f.screen.text, c.shown);
    EXPECT_EQ(f.st.s.lastChar, "b");
    EXPECT_EQ(f.st.s.lastKey, "");  // the last pass read no key
  }
}

TEST(WaitLoop, TheStepIsTheKeyStepAtAKeyAndTheCharacterStepAtTheLine) {
  WaitFixture f;
  f.keyboard.press("a");
  f.serial.receive("x");
  f.run();
  const std::vector<Location> expected = {Location::CommandRead, Location::UploadRead,
                                          Location::UploadRead, Location::CommandRead};
  EXPECT_EQ(f.state.steps, expected);  // key, before, char, then the next pass's key
}

}  // namespace
}  // namespace vok::test
