// Fakes of the platform devices for fast scenario tests of the station's logic.
//
// Time: FakeClock holds the tick count; FakeWaiter::sleepTicks advances it at once.
// Input: a Script of actions (characters arriving, keys pressed) runs one action each
// time the station finds nothing to do and pauses a loop pass, so a scenario reads as
// "the station went quiet, then this happened".
// Output: FakeSerial records each byte written with the tick it was written at, and
// FakeScreen records everything shown.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/speaker.h"
#include "platform/waiter.h"

namespace vok::test {

class FakeClock : public Clock {
 public:
  std::uint32_t ticks() override {
    ++reads;
    return now;
  }
  std::string timeText() override { return time; }
  std::string dateText() override { return date; }
  void advance(std::uint32_t n) {
    now = static_cast<std::uint32_t>((now + n) % kTicksPerDay);
    total += n;
  }

  std::uint32_t now = 1000;  // ticks since midnight
  std::uint64_t total = 0;   // ticks advanced since the start, across midnight
  int reads = 0;             // how often the count was read
  std::string time = "12:34:56";
  std::string date = "12-22-2026";
};

class FakeSerial : public SerialLine {
 public:
  explicit FakeSerial(FakeClock& c) : clock(c) {}

  struct Written {
    std::uint64_t tick;  // FakeClock::total when written
    unsigned char byte;
  };

  // Characters arriving from the controller now. Past 512 waiting they are lost.
  void receive(const std::string& bytes) {
    for (unsigned char b : bytes) {
      if (ring.size() >= kReceiveRingSize) {
        overflowed = true;
        continue;
      }
      ring.push_back({b, false});
    }
  }
  // A character arriving with a framing error.
  void receiveDamaged(unsigned char b) {
    ring.push_back({static_cast<unsigned char>(b | 0x80), true});
  }

  std::size_t charsWaiting() override { return ring.size(); }
  unsigned char readChar() override {
    if (overflowed) {
      overflowed = false;
      throw Failure(code::kBufferOverflow);
    }
    if (ring.front().damaged) {
      ring.front().damaged = false;
      throw Failure(code::kDeviceIO);
    }
    unsigned char b = ring.front().byte;
    ring.pop_front();
    return b;
  }
  void writeByte(unsigned char b) override {
    if (failWritesAfter == 0) throw Failure(code::kDeviceTimeout);
    if (failWritesAfter > 0) --failWritesAfter;
    written.push_back({clock.total, b});
  }

  // The bytes written, as text.
  std::string bytes() const {
    std::string s;
    for (const auto& w : written) s += static_cast<char>(w.byte);
    return s;
  }
  // The bytes written, readable: control characters as <CR>, <^D>, <DC1>...; with
  // withTicks, "[+n]" wherever n ticks passed since the byte before.
  std::string transcript(bool withTicks = true) const;
  void clearWritten() { written.clear(); }

  FakeClock& clock;
  struct Slot {
    unsigned char byte;
    bool damaged;
  };
  std::deque<Slot> ring;
  bool overflowed = false;
  long failWritesAfter = -1;  // >= 0: that many more writes succeed, then each fails with 24
  std::vector<Written> written;
};

class FakeKeyboard : public Keyboard {
 public:
  std::string readKey() override {
    ++polls;
    if (keys.empty()) return {};
    std::string k = keys.front();
    keys.pop_front();
    return k;
  }
  bool atEnd() const override { return ended && keys.empty(); }
  void press(const std::string& key) { keys.push_back(key); }
  // Presses each character of text as a key of its own.
  void type(const std::string& text) {
    for (char c : text) keys.push_back(std::string(1, c));
  }

  std::deque<std::string> keys;
  bool ended = false;
  long polls = 0;
};

class FakeScreen : public Screen {
 public:
  void clear() override { text += "<CLS>\n"; }
  void print(const std::string& t) override { text += t; }
  void printLine(const std::string& t) override { text += t + "\n"; }
  std::string text;
};

class FakeSpeaker : public Speaker {
 public:
  struct Tone {
    int hertz;
    int units;
  };
  void beep() override { ++beeps; }
  void tone(int hertz, int units) override { tones.push_back({hertz, units}); }
  int beeps = 0;
  std::vector<Tone> tones;
};

// Thrown when a scenario has run past its last scripted action and its pass limit.
struct ScriptEnded {};

class FakeWaiter : public Waiter {
 public:
  explicit FakeWaiter(FakeClock& c) : clock(c) {}

  void sleepTicks(std::uint32_t n) override {
    ++sleeps;
    clock.advance(n == 0 ? 1 : n);
  }
  void pausePass() override {
    ++passes;
    if (!script.empty()) {
      auto action = std::move(script.front());
      script.pop_front();
      action();
      return;
    }
    if (++idlePassesAfterScript > passLimit) throw ScriptEnded{};
  }

  // The next action, run at the next pass that pauses.
  void then(std::function<void()> action) { script.push_back(std::move(action)); }

  FakeClock& clock;
  std::deque<std::function<void()>> script;
  long passes = 0;
  long sleeps = 0;
  long idlePassesAfterScript = 0;
  long passLimit = 100;  // paused passes allowed once the script is done
};

// An in-memory disk with faults that can be injected.
class FakeFileStore : public FileStore {
 public:
  std::string readAll(const std::string& name) override;
  std::unique_ptr<AppendFile> openAppend(const std::string& name) override;
  void writeAll(const std::string& name, const std::string& content) override;
  void remove(const std::string& name) override;
  std::vector<DirEntry> listPlain() override;
  std::uint64_t freeBytes() override { return capacity - used(); }

  // The stored file whose name matches without regard to case, or null.
  std::string* find(const std::string& name);
  std::uint64_t used() const;

  std::map<std::string, std::string> files;  // name as stored -> content
  std::map<std::string, bool> directories;   // names that are directories, not files
  std::uint64_t capacity = 1 << 20;          // bytes the disk holds
  int failNextAppendWith = 0;                // non-zero: the next append fails with this code
  int failSyncWith = 0;                      // non-zero: every sync fails with this code
  int syncs = 0;
};

}  // namespace vok::test
