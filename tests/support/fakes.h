// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes of the platform devices for fast scenario tests of the station's logic.
//
// Time: FakeClock holds the tick count (and how far into its tick the clock is);
// FakeWaiter::sleepNanos advances it at once. A loop's pause does not move the clock:
// FakeWaiter::awaitInput reports one pass gone by, so loops count passes one at a time.
// Input: a Script of actions (characters arriving, keys pressed) runs one action each
// time the station finds nothing to do and pauses a loop pass, so a scenario reads as
// "the station went quiet, then this happened".
// Output: FakeSerial records each byte written with the tick it was written at, and
// FakeScreen records everything shown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "control/control_channel.h"
#include "link/loop_pause.h"
#include "platform/clock.h"
#include "platform/commands.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/speaker.h"
#include "platform/waiter.h"

namespace vok::test {

class FakeClock : public Clock {
 public:
  std::uint64_t dayNanos() override {
    ++reads;
    return tickStartNanos(now) + intoTick;
  }
  std::string timeText() override {
    if (!timeFromTicks) return time;
    const std::uint64_t seconds = (tickStartNanos(now) + intoTick) / 1000000000ull;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return text;
  }
  std::string dateText() override { return date; }
  // Moves on n whole ticks, keeping the place within the tick.
  void advance(std::uint32_t n) {
    now = static_cast<std::uint32_t>((now + n) % kTicksPerDay);
    total += n;
  }
  // Moves on `nanos` (less than a day), across midnight too.
  void advanceNanos(std::uint64_t nanos) {
    std::uint64_t t = tickStartNanos(now) + intoTick + nanos;
    if (t >= kNanosPerDay) t -= kNanosPerDay;
    const std::uint32_t tick = tickAtNanos(t);
    total += tick >= now ? tick - now : tick + kTicksPerDay - now;
    now = tick;
    intoTick = t - tickStartNanos(tick);
  }

  std::uint32_t now = 1000;    // ticks since midnight
  std::uint64_t intoTick = 0;  // nanoseconds since tick `now` began
  std::uint64_t total = 0;     // ticks advanced since the start, across midnight
  int reads = 0;               // how often the count was read
  std::string time = "12:34:56";
  bool timeFromTicks = false;  // the time text follows the tick count, as the real clock's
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

  // The device goes away: what is in the ring is still read, then the line is lost.
  void hangUp() { hungUp = true; }

  std::size_t charsWaiting() override {
    if (hungUp && ring.empty()) throw lineLostFailure(device, "hung up (gone away)");
    return ring.size();
  }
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
    if (hangUpAfterWrites == 0) hungUp = true;
    if (hangUpAfterWrites > 0) --hangUpAfterWrites;
    if (hungUp) throw lineLostFailure(device, "hung up (gone away)");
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
  long failWritesAfter = -1;    // >= 0: that many more writes succeed, then each fails with 24
  bool hungUp = false;          // the device has gone (hangUp)
  long hangUpAfterWrites = -1;  // >= 0: that many more writes succeed, then the device goes
  std::string device = "/dev/ttyUSB0";  // as the line-lost failure names it
  std::vector<Written> written;
};

// The port of a FakeSerial: every open gives that line back. `onOpen`, when set, runs
// first and may throw as a failed open does; `onClose` runs at each close.
class FakeSerialPort : public SerialPort {
 public:
  explicit FakeSerialPort(FakeSerial& line) : line_(line) {}

  SerialLine& open(const SerialSettings& settings) override {
    ++opens;
    opened = settings;
    if (onOpen) onOpen(settings);
    return line_;
  }
  void close() override {
    ++closes;
    if (onClose) onClose();
  }

  std::function<void(const SerialSettings&)> onOpen;
  std::function<void()> onClose;
  int opens = 0;
  int closes = 0;
  SerialSettings opened;  // the settings of the last open

 private:
  FakeSerial& line_;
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
  void tone(int hertz, int units) override {
    tones.push_back({hertz, units});
    if (onTone) onTone(tones.size());
  }
  int beeps = 0;
  std::vector<Tone> tones;
  std::function<void(std::size_t)> onTone;  // called with the count of tones so far
};

// Records each command started; `onStart` runs as it is started (to see what the station
// had done by then), and `refuse` makes start() report that text, as a failed fork would.
class FakeCommands : public Commands {
 public:
  struct Started {
    std::string command;
    CommandEnvironment environment;
  };
  std::string start(const std::string& command, const CommandEnvironment& environment) override {
    started.push_back({command, environment});
    if (onStart) onStart();
    return refuse;
  }
  std::vector<Started> started;
  std::function<void()> onStart;
  std::string refuse;
};

// Thrown when a scenario has run past its last scripted action and its pass limit.
struct ScriptEnded {};

class FakeWaiter : public Waiter {
 public:
  explicit FakeWaiter(FakeClock& c) : clock(c) {}

  // Sleeps exactly as asked, or, with lateBy set, that much longer.
  void sleepNanos(std::uint64_t nanos) override {
    ++sleeps;
    if (onSleep) onSleep();
    throwIfLineLost();
    clock.advanceNanos(nanos + lateBy);
  }
  // One pass goes by, unless the action run sets `nextPause` to say how long it lasted.
  std::uint64_t awaitInput(std::uint64_t nanos) override {
    ++passes;
    throwIfLineLost();
    lastDeadline = nanos;
    std::uint64_t spent = kPassNanos;
    if (!script.empty()) {
      auto action = std::move(script.front());
      script.pop_front();
      action();
      if (nextPause) spent = nextPause;
      nextPause = 0;
      return spent;
    }
    if (++idlePassesAfterScript > passLimit) throw ScriptEnded{};
    return spent;
  }

  // The next action, run at the next pass that pauses.
  void then(std::function<void()> action) { script.push_back(std::move(action)); }

  // As the POSIX waiter does: a wait on a line that has hung up reports it lost, whatever
  // its ring still holds. (The hang-up comes from an action or a hook, so it is always
  // known before the wait that sees it.)
  void throwIfLineLost() const {
    if (serial != nullptr && serial->hungUp)
      throw lineLostFailure(serial->device, "hung up (gone away)");
  }

  FakeClock& clock;
  std::deque<std::function<void()>> script;
  long passes = 0;
  long sleeps = 0;
  long idlePassesAfterScript = 0;
  long passLimit = 100;            // paused passes allowed once the script is done
  FakeSerial* serial = nullptr;    // the line a pass polls, as the POSIX waiter does; may be null
  std::uint64_t lastDeadline = 0;  // the nanoseconds the last pause was given
  std::uint64_t nextPause = 0;     // set by an action: how long its pause lasted
  std::uint64_t lateBy = 0;        // added to every sleep (a late wake-up)
  std::function<void()> onSleep;   // run at the start of every sleep
};

// The disk operations a fault can be injected into.
enum class DiskOp {
  Open,    // a message opened to append (made when it is missing)
  Write,   // an append to a message, or a whole file written (the listing)
  Sync,    // a sync of a message
  Read,    // a file opened to read or read whole (a message, the listing, the
           // configuration), and each piece read from an opened one
  Remove,  // a file deleted
};

// The session log's lines; `failing` makes every append fail as a read-only disk does.
class FakeEventLog : public EventLog {
 public:
  bool append(const std::string& line, std::string& why) override {
    if (failing) {
      why = "Read-only file system";
      return false;
    }
    lines.push_back(line);
    return true;
  }
  std::string text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
  std::vector<std::string> lines;
  bool failing = false;
};

// The SysOp's requests from afar, as the control socket hands them over: request()
// queues one (a malformed packet is answered "error ..." at once, as the socket does),
// and every reply is kept in order.
class FakeControl : public ControlChannel {
 public:
  void request(const std::string& packet);
  std::optional<ControlRequest> take() override;
  void answer(const std::string& reply) override { replies.push_back(reply); }

  std::deque<ControlRequest> waiting;
  std::vector<std::string> replies;
};

// An in-memory disk with faults that can be injected: failOn(op, n, code) makes the n-th
// call of that operation from now on fail with `code`, and the `times - 1` calls after it
// too, so a retried step can be made to fail once (and succeed when repeated) or every
// time. A failed write changes nothing, as the real disk's all-or-nothing append.
class FakeFileStore : public FileStore {
 public:
  std::string readAll(const std::string& name) override;
  std::unique_ptr<ReadFile> openRead(const std::string& name) override;
  std::unique_ptr<AppendFile> openAppend(const std::string& name) override;
  void writeAll(const std::string& name, const std::string& content) override;
  std::unique_ptr<ReplacementFile> openReplacement(const std::string& name) override;
  void remove(const std::string& name) override;
  NameList listPlain() override;
  std::uint64_t freeBytes() override { return capacity > used() ? capacity - used() : 0; }

  // The stored file whose name matches without regard to case, or null.
  std::string* find(const std::string& name);
  std::uint64_t used() const;

  void failOn(DiskOp op, int nth, int failureCode, int times = 1);
  // Counts a call of `op`; throws the injected failure when it is due.
  void fault(DiskOp op);

  std::map<std::string, std::string> files;  // name as stored -> content
  std::map<std::string, bool> directories;   // names that are directories, not files
  std::uint64_t capacity = 1ull << 30;       // bytes the disk holds
  int syncs = 0;                             // syncs that succeeded

  struct Fault {
    long calls = 0;     // calls of the operation so far
    long firstBad = 0;  // the call that fails first (1-based); 0: none
    long lastBad = 0;   // the last call that fails
    int failureCode = 0;
  };
  std::map<DiskOp, Fault> faults;
};

}  // namespace vok::test
