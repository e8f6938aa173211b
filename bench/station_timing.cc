// SPDX-License-Identifier: GPL-3.0-or-later
// How the real station behaves in time, at real speed, on pseudo-terminals: what it
// costs while it waits, how exactly it paces its replies, and how fast it answers.
//
// Usage: station_timing [--quick] [binary]
//   --quick  shorter spans (10 s), a 500-character message and 5 logons, for a first look
//   binary   the vok232 to run (default: vok232 beside this program)
//
// What it prints (and asserts nothing):
//   - Waiting: wake-ups a second and CPU in % of one core of a station at the idle monitor
//     and of one logged in at the prompt, each over the span (30 s), beside a reference
//     process idling on an identical pair of pseudo-terminals: a plain loop blocking in
//     poll() with a one-second timeout. Wake-ups are voluntary context switches
//     (/proc/<pid>/task/*/status), CPU the scheduler's run time (schedstat).
//   - Pacing: each byte of a remote reply is timestamped as it is read from the line (this
//     program reads the line itself, at real-time priority when it may). The gap after
//     every paced character is compared with 2 ticks (109.851 ms): mean and p99 of the
//     error, the largest error, the gaps 1 ms or more off, and those off by half a tick
//     or more (a whole tick late or early once rounded); drift is how far the last
//     character of the message came from where 2 ticks a character put it. Unloaded over
//     the banner, .HELP and a 2000-character .READ; then the .READ again with a spinning
//     process on every core. Over the same spans (the whole unloaded run, from the logon
//     to the end of the .READ, and the loaded .READ), a writer of our own puts a byte on
//     every second tick boundary of an identical pseudo-terminal, read the same way: its
//     figures are the line's own noise (a pseudo-terminal passes bytes on through a
//     kernel workqueue, which a busy machine delays by milliseconds), the floor under the
//     station's.
//     So the station's own timing is measured at the source too: the paced station runs
//     with a small library preloaded (write_stamp/) that timestamps every write(2) it
//     makes to the serial line just before the call; the same gaps, computed from those
//     times, show the station's pacing without the line's noise. The reference writer's
//     own times, taken the same way before each of its writes, are printed beside them:
//     what the machine's scheduling of a sleeping process leaves, with no pseudo-terminal
//     in it. The difference, byte by byte, is printed last for both lines: how long each
//     byte took from just before its write() to the reader (the pseudo-terminal's delay),
//     so that a character late at the reader shows whether its writer woke late or the
//     line held it.
//   - Latency: from writing the carriage return of a logon line to reading the "x" of the
//     key-up, over 20 logons, each to a station that has sat idle for a moment.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "options/option_parser.h"
#include "platform/clock.h"
#include "platform/posix/clock.h"
#include "support/e2e.h"
#include "support/harness_io.h"
#include "support/process_usage.h"
#include "write_stamp.h"

namespace {

using vok::test::besideThisProgram;
using vok::test::StationRun;
using vok::test::Usage;
using vok::test::usageOf;
using WallClock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr double kTickMs = 1000.0 * static_cast<double>(vok::kTickRateDenominator) /
                           static_cast<double>(vok::kTickRateNumerator);
constexpr double kTwoTicksMs = 2 * kTickMs;  // 109.851 ms

struct Options {
  bool quick = false;
  std::string binary;
  int spanSeconds = 30;
  std::size_t messageBytes = 2000;
  int logons = 20;
};

// ---- what a process costs -------------------------------------------------------

struct Cost {
  double wakeUpsPerSecond;
  double cpuPercent;
};

Cost costBetween(const Usage& a, const Usage& b) {
  const double wallMs = std::chrono::duration<double, std::milli>(b.wall - a.wall).count();
  return {1000.0 * static_cast<double>(b.wakeUps - a.wakeUps) / wallMs,
          100.0 * (b.runMs - a.runMs) / wallMs};
}

// The reference: a process of our own idling on a serial pair and a console pair of
// pseudo-terminals, blocking in poll() with a one-second timeout.
pid_t startReference() {
  int serialMaster = -1, serialSlave = -1, consoleMaster = -1, consoleSlave = -1;
  if (::openpty(&serialMaster, &serialSlave, nullptr, nullptr, nullptr) != 0 ||
      ::openpty(&consoleMaster, &consoleSlave, nullptr, nullptr, nullptr) != 0)
    return -1;
  for (int fd : {serialSlave, consoleSlave}) {
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
  }
  const pid_t pid = ::fork();
  if (pid != 0) return pid;  // the masters stay open in the parent, so nothing hangs up
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  pollfd fds[2] = {{serialSlave, POLLIN, 0}, {consoleSlave, POLLIN, 0}};
  char buffer[256];
  for (;;) {
    if (::poll(fds, 2, 1000) > 0)
      for (const pollfd& p : fds)
        if (p.revents & POLLIN) (void)!::read(p.fd, buffer, sizeof buffer);
  }
}

// ---- pacing ----------------------------------------------------------------------

struct Gaps {
  std::vector<double> errorsMs;  // gap minus 2 ticks, one per paced character
  double driftMs = 0;            // of the message relay, when there was one
  bool hasDrift = false;
};

using Times = std::vector<WallClock::time_point>;  // one per byte of the line

// The gaps after paced characters in s[from, to), byte i at at[i]: inside a transmission
// (from its key-up "x" CR to its key-down Ctrl-D), a printable character is followed by
// 2 ticks.
void replyGaps(const std::string& s, const Times& at, std::size_t from, std::size_t to, Gaps& out) {
  to = std::min({to, s.size(), at.size()});
  bool inside = false;
  for (std::size_t i = from; i + 1 < to; ++i) {
    const char c = s[i];
    if (!inside) {
      if (c == 'x' && s[i + 1] == '\r' && (i == 0 || s[i - 1] == '\r')) {
        inside = true;
        ++i;
      }
      continue;
    }
    if (c == '\x04') {
      inside = false;
      continue;
    }
    if (c >= 0x20 && c < 0x7f) {
      const double gap = std::chrono::duration<double, std::milli>(at[i + 1] - at[i]).count();
      out.errorsMs.push_back(gap - kTwoTicksMs);
    }
  }
}

// The message relay within s[from, to), byte i at at[i]: every byte of it is followed by
// 2 ticks.
void relayGaps(const std::string& s, const Times& at, std::size_t from, std::size_t to,
               const std::string& message, Gaps& out) {
  to = std::min({to, s.size(), at.size()});
  const std::size_t start = s.find(message, from);
  if (start == std::string::npos || start + message.size() >= to) return;
  for (std::size_t i = start; i < start + message.size(); ++i) {
    const double gap = std::chrono::duration<double, std::milli>(at[i + 1] - at[i]).count();
    out.errorsMs.push_back(gap - kTwoTicksMs);
  }
  const std::size_t last = start + message.size() - 1;
  const double spanMs = std::chrono::duration<double, std::milli>(at[last] - at[start]).count();
  out.driftMs = spanMs - static_cast<double>(message.size() - 1) * kTwoTicksMs;
  out.hasDrift = true;
}

void printGaps(const char* what, const Gaps& g) {
  if (g.errorsMs.empty()) {
    std::printf("  %-34s no paced characters seen\n", what);
    return;
  }
  std::vector<double> abs;
  double sum = 0;
  long off = 0;
  long overMs = 0;
  for (double e : g.errorsMs) {
    sum += e;
    abs.push_back(std::fabs(e));
    if (std::fabs(e) >= kTickMs / 2) ++off;
    if (std::fabs(e) >= 1.0) ++overMs;
  }
  std::sort(abs.begin(), abs.end());
  const double p99 = abs[std::min(abs.size() - 1, abs.size() * 99 / 100)];
  std::printf(
      "  %-34s %5zu gaps  mean error %+7.3f ms  p99 |error| %7.3f ms  max |error| %7.3f ms  "
      "1 ms or more off %3ld  a whole tick off %3ld",
      what, g.errorsMs.size(), sum / static_cast<double>(g.errorsMs.size()), p99, abs.back(),
      overMs, off);
  if (g.hasDrift)
    std::printf("  drift %+8.2f ms\n", g.driftMs);
  else
    std::printf("\n");
}

// How long each of bytes [from, to) of a line took from just before the writer's write()
// to the reader: the pseudo-terminal's own delay, whenever the writer woke.
std::vector<double> delaysOf(const Times& written, const Times& read, std::size_t from,
                             std::size_t to) {
  to = std::min({to, written.size(), read.size()});
  std::vector<double> ms;
  for (std::size_t i = from; i < to; ++i)
    ms.push_back(std::chrono::duration<double, std::milli>(read[i] - written[i]).count());
  return ms;
}

void printDelays(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("  %-34s no bytes seen\n", what);
    return;
  }
  double sum = 0;
  long overMs = 0;
  for (double d : ms) {
    sum += d;
    if (d >= 1.0) ++overMs;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("  %-34s %5zu bytes  mean %7.3f ms  p99 %7.3f ms  max %7.3f ms  1 ms or more %3ld\n",
              what, ms.size(), sum / static_cast<double>(ms.size()),
              ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back(), overMs);
}

// A paced message of `bytes` bytes: lines of letters and digits, CR LF line ends.
std::string benchMessage(std::size_t bytes) {
  std::string m;
  const std::string words = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ";
  for (std::size_t i = 0; m.size() < bytes; ++i) {
    if (m.size() % 64 == 62)
      m += "\r\n";
    else
      m += words[i % words.size()];
  }
  m.resize(bytes);
  if (m.back() == '\r') m.back() = 'Z';
  return m;
}

// A reader at real-time priority, when this program may have it, so that its own
// wake-ups do not blur the timestamps.
bool realTimePriority() {
  sched_param p{};
  p.sched_priority = 10;
  return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &p) == 0;
}

// ---- the station's writes ---------------------------------------------------------

// Where the write-stamping library puts the paced station's records: a directory of our
// own, removed at the end.
struct StampFile {
  std::string dir;
  std::string path;
  StampFile() {
    char name[] = "/tmp/station_timing.XXXXXX";
    if (::mkdtemp(name) == nullptr) return;
    dir = name;
    path = dir + "/writes";
  }
  ~StampFile() {
    if (dir.empty()) return;
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
  }
  StampFile(const StampFile&) = delete;
  StampFile& operator=(const StampFile&) = delete;
};

// The time of each byte the station has written to the line so far, from its records:
// the bytes are the line's bytes in order, so byte i of serial() went out at times[i].
// Empty, with `problem` said, when the records are missing or do not match the line.
Times writeTimes(const std::string& path, const std::string& line, std::string& problem) {
  Times times;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "no records of the station's writes in " + path;
    return times;
  }
  vok::bench::WriteStamp r{};
  while (in.read(reinterpret_cast<char*>(&r), sizeof r)) {
    if (r.result <= 0) continue;  // a call that wrote nothing (EAGAIN, EINTR): retried
    const WallClock::time_point at{std::chrono::nanoseconds(r.nanos)};
    if (times.size() < line.size() &&
        static_cast<unsigned char>(line[times.size()]) != r.firstByte) {
      problem = "the station's write " + std::to_string(times.size()) +
                " does not match the byte read from the line there";
      return {};
    }
    times.insert(times.end(), static_cast<std::size_t>(r.result), at);
  }
  if (times.size() < line.size()) {
    problem = "records of " + std::to_string(times.size()) + " bytes written, " +
              std::to_string(line.size()) + " read from the line";
    return {};
  }
  return times;
}

// ---- the line's own noise -----------------------------------------------------------

// A writer of our own on an identical pair of pseudo-terminals that puts one byte on
// every second boundary of the tick grid, each at its exact time (an absolute
// clock_nanosleep), read and timestamped the way the station's line is. A pseudo-
// terminal hands written bytes to its reader through the kernel's workqueue, so what
// the reader sees carries that delay; run beside the station over the same span, the
// writer's gaps show how much of the station's figures is the line's and not its own.
class ReferencePacer {
 public:
  // Starts writing at the next even tick boundary, until stop() or `most` bytes.
  explicit ReferencePacer(std::size_t most = 1000000) : count_(most) {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    int times[2] = {-1, -1};
    if (::pipe2(times, O_CLOEXEC) != 0) return;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      sched_param normal{};
      ::sched_setscheduler(0, SCHED_OTHER, &normal);  // paced as the station is, not as its reader
      ::close(master_);
      ::close(times[0]);
      write(slave, times[1]);
      ::_exit(0);
    }
    ::close(slave);
    ::close(times[1]);
    times_ = times[0];
    reader_ = std::thread([this] { read(); });
  }
  ~ReferencePacer() {
    if (reader_.joinable()) reader_.join();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (times_ >= 0) ::close(times_);
  }
  ReferencePacer(const ReferencePacer&) = delete;
  ReferencePacer& operator=(const ReferencePacer&) = delete;

  // Ends the writing after the byte it is at.
  void stop() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }

  // Waits for the last byte, then its gaps and drift against 2 ticks as the reader saw
  // them.
  Gaps gaps() {
    if (reader_.joinable()) reader_.join();
    return gapsOf(arrivals_);
  }

  // The same, from the times the writer took just before each of its write calls (sent
  // when it has written the last byte), as the station's are taken.
  Gaps writeGaps() {
    std::int64_t nanos = 0;
    while (times_ >= 0) {
      const ssize_t n = ::read(times_, &nanos, sizeof nanos);
      if (n != static_cast<ssize_t>(sizeof nanos)) break;
      written_.push_back(WallClock::time_point{std::chrono::nanoseconds(nanos)});
    }
    return gapsOf(written_);
  }

  // After gaps() and writeGaps(): each byte's time from just before its write() to the
  // reader.
  std::vector<double> delays() const { return delaysOf(written_, arrivals_, 0, arrivals_.size()); }

 private:
  static Gaps gapsOf(const Times& at) {
    Gaps g;
    for (std::size_t i = 0; i + 1 < at.size(); ++i)
      g.errorsMs.push_back(std::chrono::duration<double, std::milli>(at[i + 1] - at[i]).count() -
                           kTwoTicksMs);
    if (at.size() > 1) {
      g.driftMs = std::chrono::duration<double, std::milli>(at.back() - at.front()).count() -
                  static_cast<double>(at.size() - 1) * kTwoTicksMs;
      g.hasDrift = true;
    }
    return g;
  }

  static inline volatile sig_atomic_t stopped = 0;

  // Writes the bytes, then the time before each write to `times`.
  void write(int slave, int times) const {
    struct sigaction stop {};
    stop.sa_handler = [](int) { stopped = 1; };
    ::sigaction(SIGTERM, &stop, nullptr);  // no SA_RESTART: a sleep ends at once
    std::vector<std::int64_t> written;
    written.reserve(count_);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t midnight =
        (static_cast<std::int64_t>(now.tv_sec) - now.tv_sec % 86400) * 1000000000LL;
    const std::uint64_t dayNanos = vok::dayNanosAt(now);
    std::uint64_t tick = vok::tickAtNanos(dayNanos) + 2;
    for (std::size_t i = 0; i < count_ && !stopped; ++i, tick += 2) {
      // Tick numbers run on past midnight; the grid starts again there.
      const std::uint64_t day = tick / vok::kTicksPerDay;
      const std::int64_t at =
          midnight + static_cast<std::int64_t>(
                         day * vok::kNanosPerDay +
                         vok::tickStartNanos(static_cast<std::uint32_t>(tick % vok::kTicksPerDay)));
      const timespec when{static_cast<time_t>(at / 1000000000LL),
                          static_cast<long>(at % 1000000000LL)};
      while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &when, nullptr) == EINTR &&
             !stopped) {
      }
      if (stopped) break;
      const char c = 'R';
      timespec before{};
      ::clock_gettime(CLOCK_MONOTONIC, &before);
      written.push_back(static_cast<std::int64_t>(before.tv_sec) * 1000000000LL + before.tv_nsec);
      if (::write(slave, &c, 1) != 1) break;
    }
    ::close(slave);  // the reader sees the end of the line
    const char* p = reinterpret_cast<const char*>(written.data());
    std::size_t left = written.size() * sizeof(std::int64_t);
    while (left > 0) {
      const ssize_t n = ::write(times, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  void read() {
    realTimePriority();
    char buffer[256];
    while (arrivals_.size() < count_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      arrivals_.resize(arrivals_.size() + static_cast<std::size_t>(n), WallClock::now());
    }
  }

  std::size_t count_;
  int master_ = -1;
  int times_ = -1;  // the pipe from the writer
  pid_t pid_ = -1;
  std::thread reader_;
  std::vector<WallClock::time_point> arrivals_;
  Times written_;
};

// ---- helpers ---------------------------------------------------------------------

pid_t referencePid = -1;  // the reference process, ended with this program

[[noreturn]] void die(const StationRun& st, const char* what) {
  std::fprintf(stderr, "station_timing: %s\n%s", what, st.report().c_str());
  if (referencePid > 0) ::kill(referencePid, SIGKILL);
  std::exit(1);
}

// A station started, past its title screen and at the idle monitor; with `stamps`, its
// writes to the serial line are timestamped there (env puts the library in front of it,
// in the same process).
void startIdle(StationRun& st, const std::string& binary, const std::string& stamps = {}) {
  st.writeConfig();
  bool started = false;
  if (stamps.empty()) {
    started = st.start(binary, false);
  } else {
    const char* asan = std::getenv("ASAN_OPTIONS");
    st.setArguments({"LD_PRELOAD=" VOK_WRITE_STAMP, "VOK_WRITE_STAMP_DEVICE=" + st.serialDevice(),
                     "VOK_WRITE_STAMP_FILE=" + stamps,
                     // a sanitized station accepts a library in front of its runtime
                     std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                         (asan != nullptr && *asan != '\0' ? ":" : "") + "verify_asan_link_order=0",
                     binary});
    started = st.start("/usr/bin/env", false);
  }
  if (!started) die(st, "cannot start the station");
  if (!st.awaitConsole("Press Any Key...")) die(st, "no title screen");
  st.typeKeys(" ");
  if (!st.awaitSerial("ECHO OFF\rEAS OFF\r")) die(st, "no idle monitor");
}

// Sends a command line and waits for the reply's key-down.
void command(StationRun& st, const std::string& line, std::chrono::milliseconds timeout) {
  st.sendSerial(line + "\r");
  if (!st.awaitSerial("\r\x04\r", timeout)) die(st, "no end of the reply");
}

double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  vok::options::Parser parser;
  parser.flag("quick", [&o] { o.quick = true; });
  parser.operands([&o](const std::string& binary) {
    if (!o.binary.empty()) throw vok::options::OptionError("one binary only");
    o.binary = binary;
  });
  vok::options::parseOrExit(
      parser, argc, argv, "station_timing",
      "usage: station_timing [--quick] [BINARY]\n"
      "  --quick   shorter spans (10 s), a 500-character message and 5 logons\n"
      "  BINARY    the station to time (default: vok232 beside this)\n");
  if (o.binary.empty()) o.binary = besideThisProgram("vok232");
  // The station runs in its own directory, so a relative path would not find it.
  if (char* full = ::realpath(o.binary.c_str(), nullptr)) {
    o.binary = full;
    std::free(full);
  }
  if (o.quick) {
    o.spanSeconds = 10;
    o.messageBytes = 500;
    o.logons = 5;
  }
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  std::printf("station_timing: %s at real speed; %ld cores; load average %.2f at the start\n",
              o.binary.c_str(), cores, loadAverage());

  const pid_t reference = startReference();
  referencePid = reference;
  if (reference < 0) {
    std::perror("reference");
    return 1;
  }

  // The paced station: logged in from the start, read by its own thread.
  const std::string message = benchMessage(o.messageBytes);
  StationRun paced;
  paced.writeFile("BENCH", message);
  StampFile stamps;
  if (stamps.dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  startIdle(paced, o.binary, stamps.path);
  StationRun idle;
  startIdle(idle, o.binary);
  StationRun prompt;
  startIdle(prompt, o.binary);

  Gaps unloaded;
  Gaps unloadedRelay;
  Gaps unloadedReference;
  Gaps unloadedReferenceWrites;
  Gaps unloadedWrites;
  Gaps unloadedRelayWrites;
  std::vector<double> unloadedDelays;
  std::vector<double> unloadedReferenceDelays;
  std::string unloadedProblem;
  bool realTime = false;
  std::thread pacer([&] {
    realTime = realTimePriority();
    const std::size_t from = paced.serial().size();
    ReferencePacer writer;
    paced.sendSerial("VOK1AW\r");
    if (!paced.awaitSerial("\r\x04\r", std::chrono::minutes(2))) die(paced, "no banner");
    command(paced, ".HELP", std::chrono::minutes(4));
    const std::size_t readFrom = paced.serialCursor();
    command(paced, ".READ BENCH", std::chrono::minutes(6));
    writer.stop();
    replyGaps(paced.serial(), paced.serialArrivals(), from, readFrom, unloaded);
    relayGaps(paced.serial(), paced.serialArrivals(), readFrom, paced.serialCursor(), message,
              unloadedRelay);
    unloadedReference = writer.gaps();
    unloadedReferenceWrites = writer.writeGaps();
    const Times written = writeTimes(stamps.path, paced.serial(), unloadedProblem);
    replyGaps(paced.serial(), written, from, readFrom, unloadedWrites);
    relayGaps(paced.serial(), written, readFrom, paced.serialCursor(), message,
              unloadedRelayWrites);
    unloadedDelays = delaysOf(written, paced.serialArrivals(), from, paced.serialCursor());
    unloadedReferenceDelays = writer.delays();
  });

  // Waiting: the idle monitor, then the prompt, each beside the reference.
  Usage a = usageOf(idle.pid());
  Usage r = usageOf(reference);
  idle.drainFor(seconds(o.spanSeconds));
  const Cost idleCost = costBetween(a, usageOf(idle.pid()));
  const Cost refIdle = costBetween(r, usageOf(reference));

  prompt.sendSerial("VOK1AW\r");
  if (!prompt.awaitSerial("VOK: Next?\r", std::chrono::minutes(2)) ||
      !prompt.awaitSerial("\r\x04\r", seconds(10)))
    die(prompt, "no prompt after the logon");
  a = usageOf(prompt.pid());
  r = usageOf(reference);
  prompt.drainFor(seconds(o.spanSeconds));
  const Cost promptCost = costBetween(a, usageOf(prompt.pid()));
  const Cost refPrompt = costBetween(r, usageOf(reference));
  idle.signal(SIGTERM);
  prompt.signal(SIGTERM);

  // Latency: each logon to a fresh station that has sat idle for a moment.
  std::vector<double> latencyMs;
  for (int i = 0; i < o.logons; ++i) {
    StationRun st;
    startIdle(st, o.binary);
    st.drainFor(milliseconds(200 + 37 * i));
    const std::size_t from = st.serial().size();
    const auto sent = WallClock::now();
    st.sendSerial("VOK1AW\r");
    if (!st.awaitSerial("x\r", seconds(5))) die(st, "no key-up after the logon");
    const std::size_t x = st.serial().find("x\r", from);
    latencyMs.push_back(
        std::chrono::duration<double, std::milli>(st.serialArrivals()[x] - sent).count());
    st.signal(SIGTERM);
    st.awaitExit();
  }
  std::sort(latencyMs.begin(), latencyMs.end());

  pacer.join();
  const double loadBefore = loadAverage();

  // Loaded: the message again with every core busy.
  std::vector<pid_t> spinners;
  for (long i = 0; i < cores; ++i) {
    const pid_t p = ::fork();
    if (p == 0) {
      for (;;) asm volatile("" ::: "memory");
    }
    spinners.push_back(p);
  }
  Gaps loadedRelay;
  Gaps loadedReference;
  Gaps loadedReferenceWrites;
  Gaps loadedRelayWrites;
  std::string loadedProblem;
  std::vector<double> loadedDelays;
  std::vector<double> loadedReferenceDelays;
  std::thread loadedPacer([&] {
    realTimePriority();
    const std::size_t readFrom = paced.serialCursor();
    ReferencePacer writer;
    command(paced, ".READ BENCH", std::chrono::minutes(8));
    writer.stop();
    relayGaps(paced.serial(), paced.serialArrivals(), readFrom, paced.serialCursor(), message,
              loadedRelay);
    loadedReference = writer.gaps();
    loadedReferenceWrites = writer.writeGaps();
    const Times written = writeTimes(stamps.path, paced.serial(), loadedProblem);
    relayGaps(paced.serial(), written, readFrom, paced.serialCursor(), message, loadedRelayWrites);
    loadedDelays = delaysOf(written, paced.serialArrivals(), readFrom, paced.serialCursor());
    loadedReferenceDelays = writer.delays();
  });
  loadedPacer.join();
  const double loadDuring = loadAverage();
  for (pid_t p : spinners) ::kill(p, SIGKILL);
  for (pid_t p : spinners) ::waitpid(p, nullptr, 0);
  ::kill(reference, SIGKILL);
  ::waitpid(reference, nullptr, 0);
  paced.signal(SIGTERM);

  std::printf("\nwaiting (over %d s each)                 wake-ups/s   CPU %% of a core\n",
              o.spanSeconds);
  std::printf("  station at the idle monitor          %10.1f   %8.3f\n", idleCost.wakeUpsPerSecond,
              idleCost.cpuPercent);
  std::printf("  reference poll loop, same span       %10.1f   %8.3f\n", refIdle.wakeUpsPerSecond,
              refIdle.cpuPercent);
  std::printf("  station logged in at the prompt      %10.1f   %8.3f\n",
              promptCost.wakeUpsPerSecond, promptCost.cpuPercent);
  std::printf("  reference poll loop, same span       %10.1f   %8.3f\n", refPrompt.wakeUpsPerSecond,
              refPrompt.cpuPercent);

  std::printf("\npacing against 2 ticks (%.3f ms); reader at %s priority\n", kTwoTicksMs,
              realTime ? "real-time" : "normal");
  printGaps("unloaded: banner and .HELP", unloaded);
  printGaps("  at the station's write()", unloadedWrites);
  printGaps("unloaded: .READ of the message", unloadedRelay);
  printGaps("  at the station's write()", unloadedRelayWrites);
  Gaps all = unloaded;
  all.errorsMs.insert(all.errorsMs.end(), unloadedRelay.errorsMs.begin(),
                      unloadedRelay.errorsMs.end());
  printGaps("unloaded: all", all);
  Gaps allWrites = unloadedWrites;
  allWrites.errorsMs.insert(allWrites.errorsMs.end(), unloadedRelayWrites.errorsMs.begin(),
                            unloadedRelayWrites.errorsMs.end());
  printGaps("  at the station's write()", allWrites);
  if (!unloadedProblem.empty()) std::printf("  (station's writes: %s)\n", unloadedProblem.c_str());
  printGaps("reference writer, the same span", unloadedReference);
  printGaps("  at the writer's write()", unloadedReferenceWrites);
  std::printf(
      "  (message %zu characters; load average %.2f before the loaded run, %.2f at its end)\n",
      message.size(), loadBefore, loadDuring);
  printGaps("every core busy: .READ", loadedRelay);
  printGaps("  at the station's write()", loadedRelayWrites);
  if (!loadedProblem.empty()) std::printf("  (station's writes: %s)\n", loadedProblem.c_str());
  printGaps("reference writer beside it", loadedReference);
  printGaps("  at the writer's write()", loadedReferenceWrites);

  std::printf("\nthe pseudo-terminal's delay, from just before write() to the reader\n");
  printDelays("station, unloaded run", unloadedDelays);
  printDelays("reference writer, the same span", unloadedReferenceDelays);
  printDelays("station, every core busy: .READ", loadedDelays);
  printDelays("reference writer beside it", loadedReferenceDelays);

  if (!latencyMs.empty())
    std::printf(
        "\nlatency, logon CR to the key-up's \"x\" (%zu logons): median %.3f ms  max %.3f ms\n",
        latencyMs.size(), latencyMs[latencyMs.size() / 2], latencyMs.back());
  return 0;
}
