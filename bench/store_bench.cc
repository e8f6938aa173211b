// SPDX-License-Identifier: GPL-3.0-or-later
// What the message store costs on a real directory of 100, 10,000 and 100,000
// messages: the directory command (the listing written to dir.dat and relayed) and a
// read of a name that is not there, each run through the station's own command.
//
// Google Benchmark reports the CPU time of one command; peak_MB is the most heap
// memory the command had in use at once beyond what was in use before it (every
// operator new of the process is counted). The relay's pacing is the fake clock's, so
// no time is spent waiting; the serial line and screen only count bytes.
//
// Usage: store_bench [Google Benchmark options], e.g. --benchmark_min_time=0.05
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>

#include "base/failure.h"
#include "link/controller.h"
#include "messages/message_store.h"
#include "platform/posix/files.h"
#include "session/dispatcher.h"
#include "support/fakes.h"

// ---- heap accounting ---------------------------------------------------------------
// The replaced operators allocate with malloc and free with free, which g++ cannot see
// through once it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void noteAllocated(void* p) {
  const long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
  long long peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  noteAllocated(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  liveBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace vok;

// ---- devices that only count ------------------------------------------------------------

class CountingSerial : public SerialLine {
 public:
  std::size_t charsWaiting() override { return 0; }
  unsigned char readChar() override { return 0; }
  void writeByte(unsigned char) override { ++written; }
  long long written = 0;
};

class CountingScreen : public Screen {
 public:
  void clear() override {}
  void print(const std::string& t) override { shown += static_cast<long long>(t.size()); }
  void printLine(const std::string& t) override { shown += static_cast<long long>(t.size()) + 1; }
  long long shown = 0;
};

// A station directory of `count` messages, made once and removed at exit.
const std::string& directoryOf(int count) {
  static std::map<int, std::string> made;
  static struct Cleanup {
    ~Cleanup() {
      for (const auto& [n, dir] : made) std::filesystem::remove_all(dir);
    }
  } cleanup;
  auto it = made.find(count);
  if (it != made.end()) return it->second;
  std::string dir = (std::filesystem::temp_directory_path() / "vok-store-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  const std::string text = "A message of the bench, one line.\r\n";
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%07d", i);
    const int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) < 0) std::abort();
    ::close(fd);
  }
  return made.emplace(count, dir).first->second;
}

struct BenchStation {
  explicit BenchStation(const std::string& dir)
      : waiter(clock),
        files(dir),
        st(Devices{keyboard, screen, clock, waiter, files, speaker}, &serial) {
    st.s.config = StationConfig{"W1AW", "Hiram", "1", "1200", "E", "7", "1"};
    st.controller.setPacing(2);
  }
  test::FakeClock clock;
  CountingSerial serial;
  test::FakeKeyboard keyboard;
  CountingScreen screen;
  test::FakeWaiter waiter;
  PosixFileStore files;
  test::FakeSpeaker speaker;
  Station st;
};

// Runs `command` once per iteration and reports its peak heap use.
template <typename Command>
void measure(benchmark::State& state, Command command) {
  BenchStation b(directoryOf(static_cast<int>(state.range(0))));
  long long peak = 0;
  for (auto _ : state) {
    const long long before = liveBytes.load();
    peakBytes = before;
    command(b.st);
    peak = std::max(peak, peakBytes.load() - before);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["bytes_sent"] =
      static_cast<double>(b.serial.written) / static_cast<double>(state.iterations());
}

void BM_DirCommand(benchmark::State& state) {
  measure(state, [](Station& st) { benchmark::DoNotOptimize(dispatch(st, ".DIR")); });
}

void BM_ReadMissingName(benchmark::State& state) {
  measure(state, [](Station& st) {
    try {
      dispatch(st, ".READ NOSUCH");
      std::abort();  // the name is not there: the command must fail
    } catch (const Failure& f) {
      if (f.code != code::kFileNotFound) std::abort();
    }
  });
}

BENCHMARK(BM_DirCommand)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMissingName)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
