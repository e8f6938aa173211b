// SPDX-License-Identifier: GPL-3.0-or-later
// What the web page costs the station, and how soon the page shows what the station
// shows, at real speed on pseudo-terminals.
//
// Usage: web_page [--quick]   (--quick: 10 s spans, 30 events, 5 s of requests)
//
// What it prints (and asserts nothing):
//   - Memory: vok232-web on a station whose log is 100 MB (about 1.6 million lines over
//     five years), with 12 requests at once for 20 s (the Station, Log, a Log search
//     and Plot pages, three clients each): its peak resident memory (VmHWM, the first
//     reading of the log included) and the requests' median and largest time.
//   - Waiting, the same span, side by side: three stations at the idle monitor, one
//     without a publish socket, one publishing to nobody, one publishing to vok232-web
//     with a page open on it (an event stream, as a browser holds one) and its control
//     socket given to vok232-web, as a service has them; wake-ups a second
//     (voluntary context switches) and CPU (% of one core); then vok232-web itself over
//     the same span, and its resident memory; the load average before and after, as the
//     figures depend on what else the machine runs.
//   - Latency: characters from the air, one at a time, each shown by the station's
//     console; from the console showing it to the open page receiving it, median and
//     largest over 100 events (and from the byte on the line to the page).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "options/option_parser.h"
#include "support/e2e.h"
#include "support/harness_io.h"
#include "support/process_usage.h"
#include "support/web_run.h"

namespace {

using namespace vok::test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

void printCost(const char* what, const Usage& a, const Usage& b) {
  const double ms = std::chrono::duration<double, std::milli>(b.wall - a.wall).count();
  std::printf("  %-44s %8.2f   %8.3f\n", what,
              1000.0 * static_cast<double>(b.wakeUps - a.wakeUps) / ms,
              100.0 * (b.runMs - a.runMs) / ms);
}

long residentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

[[noreturn]] void die(const std::string& what, const std::string& more = "") {
  std::fprintf(stderr, "web_page: %s\n%s\n", what.c_str(), more.c_str());
  std::exit(1);
}

void startIdle(StationRun& st, const std::vector<std::string>& args) {
  st.writeConfig();
  st.setArguments(args);
  if (!st.start(besideThisProgram("vok232"), false)) die("cannot start the station", st.report());
  if (!st.awaitConsole("Press Any Key...")) die("no title screen", st.report());
  st.typeKeys(" ");
  if (!st.awaitSerial("ECHO OFF\rEAS OFF\r")) die("no idle monitor", st.report());
  st.drainFor(milliseconds(300));
}

// A page's event stream: the time each screen record of the station arrived.
class OpenPage {
 public:
  explicit OpenPage(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("cannot open the page");
    const std::string get =
        "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    if (::write(fd_, get.data(), get.size()) != static_cast<ssize_t>(get.size())) die("request");
    reader_ = std::thread([this] {
      std::string pending;
      char buffer[65536];
      const std::string mark = "\"type\":\"screen\",\"op\":\"print\"";
      for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) return;
        const auto now = Clock::now();
        pending.append(buffer, static_cast<std::size_t>(n));
        std::lock_guard lock(m_);
        for (std::size_t at; (at = pending.find(mark)) != std::string::npos;) {
          prints_.push_back(now);
          pending.erase(0, at + mark.size());
        }
        if (pending.size() > mark.size()) pending.erase(0, pending.size() - mark.size());
      }
    });
  }
  ~OpenPage() {
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    ::close(fd_);
  }
  std::size_t prints() {
    std::lock_guard lock(m_);
    return prints_.size();
  }
  Clock::time_point print(std::size_t i) {
    std::lock_guard lock(m_);
    return prints_.at(i);
  }

 private:
  int fd_ = -1;
  std::thread reader_;
  std::mutex m_;
  std::vector<Clock::time_point> prints_;
};

// The peak resident memory of `pid` (VmHWM) in KiB, or -1.
long peakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A station log of at least `bytes`: sessions of a few commands and a message written,
// a few a day, from 2021 on.
void writeBigLog(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string text;
  std::size_t written = 0;
  char stamp[32];
  std::time_t t = 1609459200;  // 2021-01-01
  for (unsigned n = 0; written < bytes; ++n) {
    const auto line = [&](const std::string& event) {
      std::tm tm{};
      gmtime_r(&t, &tm);
      std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
      text += stamp;
      text += ' ';
      text += event;
      text += '\n';
      t += 7;
    };
    line("logon remote");
    line("command .DIR");
    line("command .READ HELP");
    line("command .WRITE N" + std::to_string(n % 10000));
    line("written N" + std::to_string(n % 10000) + ": " + std::to_string(200 + n % 3000) +
         " bytes, " + std::to_string(3 + n % 40) + " lines");
    line("command .EXIT");
    line("sign-off");
    t += 60;
    if (text.size() > (1 << 20)) {
      out << text;
      written += text.size();
      text.clear();
    }
  }
  out << text;
}

struct Timings {
  std::mutex m;
  std::vector<double> ms;
};

// Clients asking for `path` one request after another until `until`.
void askUntil(int port, const std::string& path, Clock::time_point until, Timings& t) {
  while (Clock::now() < until) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = Clock::now();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const std::string get =
          "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
      if (::write(fd, get.data(), get.size()) == static_cast<ssize_t>(get.size())) {
        char buffer[65536];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
      }
    }
    ::close(fd);
    std::lock_guard lock(t.m);
    t.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
}

double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  vok::options::Parser parser;
  parser.flag("quick", [&quick] { quick = true; });
  vok::options::parseOrExit(parser, argc, argv, "web_page",
                            "usage: web_page [--quick]\n"
                            "  --quick   10 s spans and 30 events (instead of 30 s and 100)\n");
  const int span = quick ? 10 : 30;
  const int events = quick ? 30 : 100;
  ::signal(SIGPIPE, SIG_IGN);

  StationRun plain, alone, watched;
  startIdle(plain, {});
  startIdle(alone, {"--publish=" + alone.dir() + "/station.sock"});
  // The watched station as a service runs it: its control socket too, which the page's
  // controls reach (and which nothing reads while nobody uses them).
  startIdle(watched, {"--publish=" + watched.dir() + "/station.sock",
                      "--control=" + watched.dir() + "/control.sock"});
  WebRun web;
  if (!web.start({"--directory=" + watched.dir(),
                  "--station-socket=" + watched.dir() + "/station.sock",
                  "--control-socket=" + watched.dir() + "/control.sock"}))
    die("vok232-web did not start", web.output());
  std::this_thread::sleep_for(milliseconds(1500));  // it has connected (it looks every second)
  OpenPage page(web.port());
  // The station takes its reader in at its next record: a character from the air.
  watched.sendSerial("#");
  if (!watched.awaitConsole("#")) die("the station did not show the character", watched.report());
  const auto firstDeadline = Clock::now() + seconds(5);
  while (page.prints() == 0 && Clock::now() < firstDeadline)
    std::this_thread::sleep_for(milliseconds(10));
  if (page.prints() == 0) die("the page got nothing from the station", web.output());
  std::this_thread::sleep_for(seconds(1));

  const double loadBefore = loadAverage();
  const pid_t pids[] = {plain.pid(), alone.pid(), watched.pid(), web.pid()};
  Usage before[4], after[4];
  for (int i = 0; i < 4; ++i) before[i] = usageOf(pids[i]);
  std::this_thread::sleep_for(seconds(span));
  for (int i = 0; i < 4; ++i) after[i] = usageOf(pids[i]);
  const long webKib = residentKib(web.pid());

  // Latency: one character at a time; the console shows it, then the page gets it.
  std::vector<double> screenToPage, lineToPage;
  for (int k = 0; k < events; ++k) {
    const std::string c(1, static_cast<char>('0' + k % 10));
    const std::size_t have = page.prints();
    const auto sent = Clock::now();
    watched.sendSerial(c);
    if (!watched.awaitConsole(c, seconds(5)))
      die("the console did not show " + c, watched.report());
    const auto shown = Clock::now();
    const auto deadline = shown + seconds(5);
    while (page.prints() <= have && Clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(1));
    if (page.prints() <= have) die("the page did not get event " + std::to_string(k));
    const auto got = page.print(have);
    screenToPage.push_back(std::chrono::duration<double, std::milli>(got - shown).count());
    lineToPage.push_back(std::chrono::duration<double, std::milli>(got - sent).count());
    watched.drainFor(milliseconds(100));
  }

  std::printf(
      "\nweb page: waiting at the idle monitor, side by side (over %d s; load average %.2f "
      "before, %.2f after)\n",
      span, loadBefore, loadAverage());
  std::printf("  %-44s %8s   %8s\n", "", "wake-ups/s", "CPU % of a core");
  printCost("station without a publish socket", before[0], after[0]);
  printCost("station publishing, no reader", before[1], after[1]);
  printCost("station publishing, page and controls on it", before[2], after[2]);
  printCost("vok232-web, one page open", before[3], after[3]);
  std::printf("  vok232-web resident memory, one page open: %.1f MB\n",
              static_cast<double>(webKib) / 1024);
  std::printf("\nweb page: latency over %d events\n", events);
  std::printf("  %-44s %8s   %8s\n", "", "median ms", "largest ms");
  std::printf("  %-44s %8.2f   %8.2f\n", "console shows it -> page has it", median(screenToPage),
              *std::max_element(screenToPage.begin(), screenToPage.end()));
  std::printf("  %-44s %8.2f   %8.2f\n", "byte on the line -> page has it", median(lineToPage),
              *std::max_element(lineToPage.begin(), lineToPage.end()));

  // Memory on a 100 MB log.
  const std::string bigDir = makeScratchDir("vok-webbig");
  writeBigLog(bigDir + "/vok232.log", 100u << 20);
  std::ofstream(bigDir + "/vok232.cfg") << stationConfig("W1AW", "/dev/ttyUSB0");
  {
    WebRun big;
    if (!big.start({"--directory=" + bigDir})) die("vok232-web did not start", big.output());
    Timings timings;
    const auto until = Clock::now() + seconds(quick ? 5 : 20);
    std::vector<std::thread> clients;
    for (const char* path : {"/", "/log", "/log?q=n42", "/plot"})
      for (int i = 0; i < 3; ++i)
        clients.emplace_back([&, path] { askUntil(big.port(), path, until, timings); });
    for (auto& c : clients) c.join();
    const long peak = peakKib(big.pid());
    std::printf("\nweb page: a 100 MB log (%.0f MB), 12 requests at once for %d s\n",
                static_cast<double>(std::filesystem::file_size(bigDir + "/vok232.log")) / (1 << 20),
                quick ? 5 : 20);
    std::printf("  vok232-web peak resident memory: %.1f MB\n", static_cast<double>(peak) / 1024);
    std::printf("  requests: %zu, median %.1f ms, largest %.1f ms\n", timings.ms.size(),
                median(timings.ms), *std::max_element(timings.ms.begin(), timings.ms.end()));
  }
  std::filesystem::remove_all(bigDir);
  return 0;
}
