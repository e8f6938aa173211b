// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/web_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "publish/publisher.h"
#include "support/browser.h"
#include "support/harness_io.h"

namespace vok::test {

WebRun::~WebRun() {
  closeFd(fd_);
  // start sets pid_ to -1 once it has reaped the child itself, so a process number that may since
  // belong to another process is not signalled.
  if (pid_ > 0) killAndReap(pid_, SIGTERM);
}

// Runs the program with its output and errors on one pipe and reads that until the address is
// announced. False has two forms: the program has ended, with status_ set and pid_ cleared, or it
// still runs without an address, and pid_ stays set so that the destructor ends it.
bool WebRun::start(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) fail("pipe for vok232-web");
  pid_ = ::fork();
  if (pid_ < 0) fail("fork for vok232-web");
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<std::string> all = {VOK_WEB};
    bool portGiven = false;
    // A --port= among the caller's arguments keeps the default out, so the program is not given
    // two.
    for (const auto& a : args) portGiven = portGiven || a.rfind("--port=", 0) == 0;
    if (!portGiven) all.push_back("--port=0");
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  fd_ = out[0];
  setNonBlocking(fd_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const bool open = readAvailable(fd_, output_);
    const auto at = output_.find("vok232-web: http://");
    const auto end = at == std::string::npos ? at : output_.find('/', at + 19);
    if (end != std::string::npos) {
      url_ = output_.substr(at + 12, end + 1 - (at + 12));
      port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
      return true;
    }
    // Tested after the search, so an address in the last output before the pipe closed still
    // counts.
    if (!open || std::chrono::steady_clock::now() > deadline) break;
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, 100);
  }
  int status = 0;
  pid_t ended = 0;
  // Gives the program about a second to end, 50 tries 20 ms apart, without blocking on one that
  // goes on running.
  for (int i = 0; i < 50 && (ended = ::waitpid(pid_, &status, WNOHANG)) == 0; ++i) ::usleep(20000);
  if (ended != pid_) return false;  // still running, and said nothing
  // A program that could not be executed shows as 127, from the child's _exit; one ended by a
  // signal shows as -1.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  readAvailable(fd_, output_);
  pid_ = -1;
  return false;
}

RawClient::RawClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    fail("connect to 127.0.0.1 port " + std::to_string(port));
}

RawClient::~RawClient() { close(); }

void RawClient::close() { closeFd(fd_); }

bool RawClient::send(const std::string& bytes) {
  // MSG_NOSIGNAL turns a connection the peer has closed into a false result, where SIGPIPE would
  // end the test program. A send that takes only part of the bytes is false as well.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

// Returns whatever came, whether `until` was found, the time ran out or the connection ended, so
// the caller has to check the text. It may hold bytes beyond `until`. With `until` empty it reads
// for the whole wait or to the end of the connection.
std::string RawClient::read(std::chrono::milliseconds wait, const std::string& until) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!ended_ && (until.empty() || got.find(until) == std::string::npos)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      // Kept across calls: later reads return empty at once, and closedWithin takes its answer
      // from here. An error counts as an end too.
      ended_ = true;
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Bytes that arrive while it waits are read and dropped, so a reply that matters must be read
// before this call.
bool RawClient::closedWithin(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!ended_ && std::chrono::steady_clock::now() < deadline)
    read(std::chrono::milliseconds(50));
  return ended_;
}

DemoRun::DemoRun()
    : dir_(makeScratchDir("vok-webdemo")), webPort_(freePort()), airPort_(freePort()) {
  // Parent and child both set the child's process group, since either may run first. The
  // destructor signals the whole group through the negative number, which reaches the script and
  // what it started within that group.
  pid_ = ::fork();
  if (pid_ < 0) fail("fork for the demo");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open((dir_ + "/screen.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::setenv("VOK232_DEMO", dir_.c_str(), 1);
    ::setenv("VOK232_AIR_PORT", std::to_string(airPort_).c_str(), 1);
    ::setenv("VOK232_WEB_PORT", std::to_string(webPort_).c_str(), 1);
    ::setenv("VOK232_BIN", std::filesystem::path(VOK_BINARY).parent_path().c_str(), 1);
    ::setenv("VOK232_SPEED", "20", 1);
    ::setenv("VOK232_AIR_RATE", "120", 1);
    // faketime's library comes first, which a sanitized station must be told to accept.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept in front, joined by a colon: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    const std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
    ::setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
    const std::string script = std::string(VOK_SOURCE_DIR) + "/scripts/run-station";
    ::execl("/bin/bash", "bash", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);
}

DemoRun::~DemoRun() {
  ::kill(-pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  // Comes after the wait, so the script has ended before its directory goes.
  std::filesystem::remove_all(dir_);
}

std::string DemoRun::screen() const { return slurp(dir_ + "/screen.txt"); }
std::string DemoRun::log() const { return slurp(dir_ + "/vok232.log"); }
std::string DemoRun::standinLog() const { return slurp(dir_ + "/standin.log"); }

std::string DemoRun::token() const {
  std::string token = slurp(dir_ + "/web.token");
  // When nothing but line ends is found, or the file is missing, npos + 1 wraps to 0 and the
  // result is empty.
  token.erase(token.find_last_not_of("\r\n") + 1);
  return token;
}

// The condition is tested before the clock, so one that already holds returns without sleeping,
// and it is tested once more after the last sleep.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void logIn(HeadlessBrowser& browser, const std::string& url, const std::string& token) {
  browser.open(url + "login");
  // jsonString makes the token a quoted literal, so its characters cannot break the script.
  browser.evaluate("document.getElementById('token').value = " + jsonString(token));
  // submit() returns undefined; the comma makes the expression's value true.
  browser.evaluate("document.querySelector('form.login').submit(), true");
  // The body can be absent while the new page loads, hence the optional access.
  if (!browser.waitFor("document.body?.dataset.page === 'station'", std::chrono::seconds(10)))
    throw std::runtime_error("the login form did not lead to the station page: " +
                             browser.evaluate("location.href + ' ' + document.body.innerText"));
}

std::string screenshots() {
  const std::string dir = std::string(VOK_BUILD_DIR) + "/web-screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace vok::test
