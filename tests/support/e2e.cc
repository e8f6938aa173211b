// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/e2e.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "controller/pty.h"
#include "support/harness_io.h"

// Runs the station binary as a child process on two pseudo-terminals and collects what it writes,
// so that a test can type, send and wait for text. start() reads the arguments, clock speed,
// limits and stderr file, so those have to be set before it. From then on the waits go through
// pump(), which appends new bytes to the two logs, and reap(), which records the child's end once.
// A wait searches one log from that side's cursor, and the recorded end cuts it short.
extern char** environ;

namespace vok::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A start past the end is cut back to the end, because substr() throws when its position is
// greater than the size.
std::string tail(const std::string& log, std::size_t from) {
  return visible(log.substr(from < log.size() ? from : log.size()));
}

}  // namespace

std::string faketimeLibrary() {
#ifdef VOK_FAKETIME
  if (::access(VOK_FAKETIME, R_OK) == 0) return VOK_FAKETIME;
#endif
  return {};
}

// Walks both strings with an index each, since a placeholder and the text it stands for differ in
// length. For "at {time}!" against "at 12:34:56!", both indexes reach 3, then the actual one goes
// to 11 and the expected one to 9, and the "!" matches last.
bool matchesWithTimes(const std::string& actual, const std::string& expected) {
  std::size_t a = 0;
  std::size_t e = 0;
  while (e < expected.size()) {
    if (expected.compare(e, 6, "{time}") == 0) {
      if (!isTimeText(actual, a)) return false;
      a += 8;
      e += 6;
    } else if (expected.compare(e, 6, "{date}") == 0) {
      if (!isDateText(actual, a)) return false;
      a += 10;
      e += 6;
    } else {
      if (a >= actual.size() || actual[a] != expected[e]) return false;
      ++a;
      ++e;
    }
  }
  // The expected text is used up here, so leftover bytes in the actual text mean no match.
  return a == actual.size();
}

std::string StationExit::describe() const {
  if (exited) return "exit status " + std::to_string(status);
  if (signal != 0)
    return std::string("killed by signal ") + std::to_string(signal) + " (" + strsignal(signal) +
           ")";
  // Neither field has been set, which is how StationExit stands until reap() has collected the
  // child.
  return "still running";
}

StationRun::StationRun() {
  dir_ = makeScratchDir("vok-e2e");
  openSerialPair();
}

// Makes the pair for the constructor and again for replugSerial(). The raw settings go on before
// the station can open the device: a new pseudo-terminal would otherwise echo the controller's
// bytes back and edit its lines.
void StationRun::openSerialPair() {
  serialMaster_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (serialMaster_ < 0) fail("posix_openpt");
  // Both calls have to succeed before the slave can be opened.
  if (::grantpt(serialMaster_) != 0 || ::unlockpt(serialMaster_) != 0) fail("grantpt/unlockpt");
  const char* name = ::ptsname(serialMaster_);
  if (name == nullptr) fail("ptsname");
  // Copied at once, because ptsname() returns a static buffer that a later call overwrites.
  serialPath_ = name;
  serialSlave_ = ::open(serialPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (serialSlave_ < 0) fail("open " + serialPath_);
  termios raw{};
  if (::tcgetattr(serialSlave_, &raw) != 0) fail("tcgetattr " + serialPath_);
  controller::makeRaw(raw);
  if (::tcsetattr(serialSlave_, TCSANOW, &raw) != 0) fail("tcsetattr " + serialPath_);
  // pump() relies on reads that return when nothing is left, and writeAll() on EAGAIN instead of a
  // stalled write.
  setNonBlocking(serialMaster_);
}

StationRun::~StationRun() {
  // The station goes first, so that it is not still writing into the directory while that is
  // removed. One that was already reaped is skipped, since its pid may belong to another process
  // by now.
  if (running()) killAndReap(pid_, SIGKILL);
  closeFd(consoleMaster_);
  closeFd(consoleSlave_);
  closeFd(serialMaster_);
  closeFd(serialSlave_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void StationRun::writeFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
  // The flush brings a full disk or similar error out here; the stream's destructor would drop it
  // silently.
  if (!out.flush()) throw std::runtime_error("cannot write " + dir_ + "/" + name);
}

std::optional<std::string> StationRun::readFile(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void StationRun::writeConfig(const std::string& callsign) const {
  writeFile("vok232.cfg", stationConfig(callsign, serialPort()));
}

void StationRun::useSerialLink() {
  serialLink_ = dir_ + "/serial.tty";
  if (::symlink(serialPath_.c_str(), serialLink_.c_str()) != 0) fail("symlink " + serialLink_);
}

void StationRun::unplugSerial() {
  pump(milliseconds(0));  // what the station wrote before the loss is kept
  closeFd(serialMaster_);
  closeFd(serialSlave_);
  if (!serialLink_.empty() && ::unlink(serialLink_.c_str()) != 0) fail("unlink " + serialLink_);
}

// Needs useSerialLink() and then unplugSerial() before it: symlink() fails on an empty link path
// and on one that still exists. The link is made last, so a station that reopens its port by path
// finds a pair already in raw mode.
void StationRun::replugSerial() {
  openSerialPair();
  if (::symlink(serialPath_.c_str(), serialLink_.c_str()) != 0) fail("symlink " + serialLink_);
}

bool StationRun::start(const std::string& binary, bool fakeTime) {
  std::vector<std::string> env;
  std::string asanOptions;
  // The runner's own preload and faketime settings are left out, so that only fakeTime decides the
  // station's clock. ASAN_OPTIONS is held back to be extended and added once, below.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("FAKETIME", 0) == 0) continue;
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      asanOptions = entry.substr(13);
      continue;
    }
    env.push_back(entry);
  }
  if (fakeTime) {
    const std::string library = faketimeLibrary();
    if (library.empty()) {
      failure_ =
          "libfaketime was not found by the build: the sped-up runs need the Debian package "
          "faketime (scripts/install-deps installs it; then configure again)";
      return false;
    }
    env.push_back("LD_PRELOAD=" + library);
    env.push_back("FAKETIME=+0 x" + std::to_string(timeSpeed_));
    // A sanitizer build refuses to start behind a preloaded library unless told it may.
    asanOptions += std::string(asanOptions.empty() ? "" : ":") + "verify_asan_link_order=0";
  }
  // An inherited "detect_leaks=0" with fakeTime set becomes
  // "detect_leaks=0:verify_asan_link_order=0"; without fakeTime it passes through unchanged.
  if (!asanOptions.empty()) env.push_back("ASAN_OPTIONS=" + asanOptions);
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must not change or grow from here until
  // execve().
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = binary;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);

  winsize window{};
  window.ws_row = 25;
  window.ws_col = 80;
  if (::openpty(&consoleMaster_, &consoleSlave_, nullptr, nullptr, &window) != 0) fail("openpty");
  // openpty() leaves close-on-exec off, and without it the station would inherit the harness's two
  // ends beside its own terminal.
  setCloseOnExec(consoleMaster_);
  setCloseOnExec(consoleSlave_);
  // Read before the fork, so the station cannot have changed anything yet.
  if (::tcgetattr(consoleSlave_, &startTermios_) != 0) fail("tcgetattr console");

  // forkpty, taken apart so that the harness keeps the console's slave.
  pid_ = ::fork();
  if (pid_ < 0) {
    failure_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  // The child leaves only through execve() or _exit(), which skips the harness's exit handlers and
  // stdio buffers. The exit status names the failed step: 126 terminal or directory, 125 file size
  // limit, 124 stderr file, 127 exec.
  if (pid_ == 0) {
    const int slave = ::dup(consoleSlave_);  // the dup is not close-on-exec
    // login_tty() starts a new session with the slave as controlling terminal and as descriptors 0
    // to 2. After the chdir(), a relative path for the binary or the stderr file is taken from the
    // scratch directory.
    if (slave < 0 || ::login_tty(slave) != 0 || ::chdir(dir_.c_str()) != 0) _exit(126);
    // A signal mask and ignored signals survive exec: the station starts with neither,
    // whatever the test runner set for itself.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGXFSZ})
      ::signal(sig, SIG_DFL);
    // SIGXFSZ is back at its default by now, so a write past the limit kills a station that does
    // not handle that signal.
    if (fileSizeLimit_ != RLIM_INFINITY) {
      const rlimit limit{fileSizeLimit_, fileSizeLimit_};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    // Has to follow login_tty(), which points descriptor 2 at the console and would undo the
    // redirection.
    if (!stderrFile_.empty()) {
      const int err = ::open(stderrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) _exit(124);
      ::close(err);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve() has failed. The text lands in the console log or the stderr file,
    // where the test can see it.
    static const char message[] = "e2e: cannot execute the station binary\r\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    _exit(127);
  }
  setNonBlocking(consoleMaster_);
  return true;
}

void StationRun::pump(milliseconds timeout) {
  // poll() ignores a negative descriptor, so before start() this waits on the serial line alone.
  pollfd fds[2] = {{consoleMaster_, POLLIN, 0}, {serialMaster_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
  // An interrupted poll counts as an early wake-up; the callers measure their own deadlines and
  // come back.
  if (ready < 0 && errno != EINTR) fail("poll");
  if (consoleMaster_ >= 0) readAvailable(consoleMaster_, console_);
  if (serialMaster_ >= 0) readAvailable(serialMaster_, serial_);
  // resize() fills only the new slots. With 10 bytes known and 3 just read, entries 10 to 12 get
  // the present time, so bytes read together share one arrival time.
  serialArrivals_.resize(serial_.size(), Clock::now());
}

void StationRun::reap() {
  // A child can be collected only once, so nothing is asked again after its end is known.
  if (pid_ <= 0 || ended_) return;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  // Zero means that the station still runs; an error is treated the same way and leaves the
  // recorded state alone.
  if (r != pid_) return;
  ended_ = true;
  exit_.exited = WIFEXITED(status);
  exit_.status = exit_.exited ? WEXITSTATUS(status) : -1;
  exit_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Both slaves stay open here, so all the station wrote is still to be read.
  pump(milliseconds(0));
}

bool StationRun::await(std::string& log, std::size_t& cursor, const std::string& text,
                       milliseconds timeout, const char* side) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The search comes before the checks for end and deadline, so text already logged is found
    // even with a zero timeout, and so is text in the station's last bytes, which reap() has
    // drained. Starting from the cursor each time also finds text split over two reads. Text of 2
    // bytes found at 9 moves the cursor to 11.
    const std::size_t at = log.find(text, cursor);
    if (at != std::string::npos) {
      cursor = at + text.size();
      return true;
    }
    if (ended_) {
      failure_ = "the station ended (" + exit_.describe() + ") before \"" + visible(text) +
                 "\" appeared on the " + side;
      return false;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      failure_ = "no \"" + visible(text) + "\" on the " + side + " within " +
                 std::to_string(timeout.count()) + " ms; after the cursor it shows:\n" +
                 tail(log, cursor);
      return false;
    }
    // Short slices, so that the station's end is noticed while waiting.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now);
    pump(std::min(left, milliseconds(50)));
    reap();
  }
}

bool StationRun::awaitConsole(const std::string& text, milliseconds timeout) {
  return await(console_, consoleCursor_, text, timeout, "console");
}

bool StationRun::awaitSerial(const std::string& text, milliseconds timeout) {
  return await(serial_, serialCursor_, text, timeout, "serial line");
}

void StationRun::drainFor(milliseconds time) {
  const auto deadline = Clock::now() + time;
  for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
    // The cast rounds down: with 0.4 ms left the timeout is 0, and the loop polls without sleeping
    // until the deadline.
    pump(std::chrono::duration_cast<milliseconds>(deadline - now));
    reap();
  }
}

// The terminal may take only part of the bytes: if 6 of 10 go, the next write starts at offset 6
// with 4 left. An interrupted write is simply repeated. There is no deadline, so this returns only
// once the station has read enough.
void StationRun::writeAll(int fd, const std::string& bytes, const char* what) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pump(milliseconds(10));  // the station is behind: let it read while we drain it
    } else if (n < 0 && errno != EINTR) {
      fail(what);
    }
  }
}

void StationRun::typeKeys(const std::string& keys) {
  writeAll(consoleMaster_, keys, "write to the console");
}

void StationRun::sendSerial(const std::string& bytes) {
  writeAll(serialMaster_, bytes, "write to the serial line");
}

std::size_t StationRun::offerSerial(const std::string& bytes) {
  pump(milliseconds(0));
  const ssize_t n = ::write(serialMaster_, bytes.data(), bytes.size());
  if (n < 0 && errno != EAGAIN && errno != EINTR) fail("write to the serial line");
  // A full line or an interrupted write counts as nothing taken, so the caller can go on from the
  // returned count.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void StationRun::signal(int sig) {
  // Does nothing once the station has been reaped. Until then its pid stays reserved, even if it
  // has already ended.
  if (running() && ::kill(pid_, sig) != 0) fail("kill");
}

bool StationRun::awaitExit(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Reaping comes first, so a station that has already ended gives true even with a zero timeout.
  for (reap(); !ended_; reap()) {
    const auto now = Clock::now();
    if (now >= deadline) {
      failure_ = "the station did not end within " + std::to_string(timeout.count()) + " ms";
      return false;
    }
    // Output is drained while waiting, as a station blocked on a full terminal could not exit. The
    // child's end need not wake poll(), hence the slices of at most 20 ms.
    pump(std::min(std::chrono::duration_cast<milliseconds>(deadline - now), milliseconds(20)));
  }
  return true;
}

long StationRun::openFiles(long below) const {
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid_) + "/fd").c_str());
  if (dir == nullptr) return -1;
  long n = 0;
  while (const dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.' && std::strtol(e->d_name, nullptr, 10) < below) ++n;
  ::closedir(dir);
  return n;
}

bool StationRun::leaveFreeDescriptors(long free) {
  // Descriptors numbered past the limit take no room below it: count again below each
  // new limit until it stays.
  long limit = openFiles(1L << 20);
  if (limit < 0) return false;
  limit += free;
  // With descriptors 0 to 4 and 9 open and 2 to be left free, the first limit is 6 + 2 = 8. Only 5
  // lie below 8, which gives 7; 5 lie below 7 as well, so 7 stays and 5 and 6 are free.
  for (long next = openFiles(limit) + free; next != limit; next = openFiles(limit) + free)
    limit = next;
  rlimit now{};
  if (::prlimit(pid_, RLIMIT_NOFILE, nullptr, &now) != 0) return false;
  // Only the soft limit changes; the hard one is written back as read. Descriptors already open
  // above the new limit stay open.
  now.rlim_cur = static_cast<rlim_t>(limit);
  return ::prlimit(pid_, RLIMIT_NOFILE, &now, nullptr) == 0;
}

char StationRun::processState() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');  // the command name may hold blanks
  // In "42 (a b) S 1" the last parenthesis is at 7 and the state letter at 9. An unreadable file
  // gives an empty string and so the zero.
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

long StationRun::residentKib() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  // "VmRSS:" is 6 characters; stol() skips the blanks after it and stops before the unit. A
  // process that has ended but is not reaped has no such line, which gives -1.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void StationRun::holdConsoleOutput(bool hold) {
  if (::tcflow(consoleSlave_, hold ? TCOOFF : TCOON) != 0) fail("tcflow console");
}

termios StationRun::consoleTermios() const {
  termios now{};
  if (::tcgetattr(consoleSlave_, &now) != 0) fail("tcgetattr console");
  return now;
}

std::string StationRun::serialUpToCursor(std::size_t from) const {
  // The comparison keeps the unsigned subtraction from wrapping when `from` lies past the cursor.
  // From 10 with the cursor at 25 gives 15 bytes.
  return from < serialCursor_ ? serial_.substr(from, serialCursor_ - from) : std::string();
}

std::string StationRun::report() const {
  std::ostringstream out;
  if (!failure_.empty()) out << failure_ << "\n";
  out << "station " << (pid_ > 0 ? exit_.describe() : "not started") << ", directory " << dir_
      << "\n";
  out << "--- console (" << console_.size() << " bytes) ---\n" << visible(console_) << "\n";
  out << "--- serial line (" << serial_.size() << " bytes) ---\n" << visible(serial_) << "\n";
  return out.str();
}

}  // namespace vok::test
