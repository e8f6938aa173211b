// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "publish/publisher.h"
#include "support/harness_io.h"

namespace vok::test {
namespace {

using Clock = std::chrono::steady_clock;
// Caps the chromiums that start() launches. The timeout below bounds each command of a start
// separately, so one attempt can last longer than 40 seconds.
constexpr int kStartAttempts = 3;
constexpr auto kStartTimeout = std::chrono::seconds(40);

// Collects six bits per character and writes a byte whenever eight are there. For "TWFu", T (19)
// and W (22) give 1238 with 12 bits held; 1238 >> 4 is 77, 'M', and 4 bits stay for the next byte.
// Characters outside the alphabet, such as '=' padding and line breaks, are skipped, and bits left
// at the end are dropped.
std::string base64Decode(const std::string& in) {
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (const char c : in) {
    int d;
    if (c >= 'A' && c <= 'Z')
      d = c - 'A';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      d = c - '0' + 52;
    else if (c == '+')
      d = 62;
    else if (c == '/')
      d = 63;
    else
      continue;
    value = (value << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Bits already written stay in the upper part of value; the mask keeps them out of this
      // byte.
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

HeadlessBrowser::HeadlessBrowser() = default;

HeadlessBrowser::~HeadlessBrowser() { stop(); }

std::string HeadlessBrowser::found() {
  for (const char* path : {"/usr/bin/chromium", "/usr/lib/chromium/chromium"})
    if (::access(path, X_OK) == 0) return path;
  return {};
}

// The last lines chromium wrote to its standard error, for a failure's message.
std::string HeadlessBrowser::stderrTail() const {
  // launch() sends chromium's standard error to this file. A file that cannot be opened reads as
  // empty text.
  std::ifstream in(profile_ + "/stderr.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > 1500) text = "..." + text.substr(text.size() - 1500);
  return text.empty() ? "(nothing on its standard error)" : text;
}

// Puts the members back so that launch() can run again: start() calls this after each failed
// attempt, and the destructor at the end. A pid_ of -1 and an empty profile_ mean there is nothing
// to kill or remove.
void HeadlessBrowser::stop() {
  closeFd(in_);
  closeFd(out_);
  if (pid_ > 0) killAndReap(pid_, SIGKILL);
  pid_ = -1;
  if (!profile_.empty()) {
    // Taking an error code keeps a failed removal from throwing, which matters because the
    // destructor comes through here.
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
  }
  profile_.clear();
  // Half a message from the ended chromium would otherwise be joined to the first answer of the
  // next one.
  buffer_.clear();
}

void HeadlessBrowser::launch(const std::string& binary, int width, int height) {
  profile_ = makeScratchDir("vok-chromium");
  int toChrome[2], fromChrome[2];
  if (::pipe(toChrome) != 0 || ::pipe(fromChrome) != 0) fail("pipe for chromium");
  std::vector<std::string> args = {
      binary,
      "--headless",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
      "--disable-dev-shm-usage",
      "--hide-scrollbars",
      "--user-data-dir=" + profile_,
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
      "--remote-debugging-pipe"};
  if (::geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox cannot start as root
  args.push_back("about:blank");
  const std::string errors = profile_ + "/stderr.txt";
  // Its own home too, so that nothing is shared with another chromium starting beside it
  // (the certificate store, the caches) or left in the user's home.
  const std::string home = profile_ + "/home";
  std::filesystem::create_directories(home);
  std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                  "XDG_CACHE_HOME=" + home + "/.cache"};
  // The inherited values of the three variables set above are left out, so that each appears once,
  // with the scratch directory's path. The rest of the environment is passed on.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string one = *e;
    if (one.rfind("HOME=", 0) != 0 && one.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
        one.rfind("XDG_CACHE_HOME=", 0) != 0)
      env.push_back(one);
  }
  // These pointers refer to the strings in env, which must not grow or change until execve has
  // used them.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) fail("fork for chromium");
  if (pid_ == 0) {
    ::dup2(toChrome[0], 3);
    ::dup2(fromChrome[1], 4);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err >= 0 ? err : null, 2);
    // Closes what the child inherited from the test program, including the pipe ends it does not
    // use. Below 1024 only descriptors 0 to 4 stay open for chromium.
    for (int fd = 5; fd < 1024; ++fd) ::close(fd);
    // If execve fails, _exit ends the child at once, without running the test program's own exit
    // handlers in it.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(toChrome[0]);
  ::close(fromChrome[1]);
  // With the child's two ends closed here, the parent's read reports end of file once chromium is
  // gone, rather than waiting on a write end of its own.
  in_ = toChrome[1];
  out_ = fromChrome[0];
  setCloseOnExec(in_);
  setCloseOnExec(out_);
}

bool HeadlessBrowser::start(int width, int height) {
  const std::string binary = found();
  if (binary.empty()) return false;
  // On a busy machine a chromium now and then never answers its first command; a new
  // one, with a new profile, is tried before the test is failed.
  std::string why;
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    launch(binary, width, height);
    try {
      // Creating and attaching the target are sent without a session, because session_ is known
      // only from the second answer.
      const std::string targetId =
          call("Target.createTarget", R"({"url":"about:blank"})", false, kStartTimeout)
              .value("targetId", "");
      session_ =
          call("Target.attachToTarget",
               "{\"targetId\":" + jsonString(targetId) + ",\"flatten\":true}", false, kStartTimeout)
              .value("sessionId", "");
      // An answer without a session id counts as a failed attempt: it is noted in why, and the
      // loop goes on to stop().
      if (!session_.empty()) {
        // The page's own size: a window is never narrower than chromium's least (about
        // 500 px), so a phone's screen is set on the page, as its touch and viewport.
        const bool phone = width < 600;
        call("Emulation.setDeviceMetricsOverride",
             "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                 ",\"deviceScaleFactor\":1,\"mobile\":" + (phone ? "true" : "false") + "}",
             true, kStartTimeout);
        if (phone)
          call("Emulation.setTouchEmulationEnabled", R"({"enabled":true,"maxTouchPoints":5})", true,
               kStartTimeout);
        return true;
      }
      why += "\nattempt " + std::to_string(attempt) + ": chromium attached no page";
    } catch (const std::runtime_error& e) {
      // The error text has to be read before stop() below, which deletes the profile it lies in.
      why += "\nattempt " + std::to_string(attempt) + ": " + e.what() + "; its standard error:\n" +
             stderrTail();
    }
    stop();
  }
  throw std::runtime_error("chromium did not start in " + std::to_string(kStartAttempts) +
                           " attempts:" + why);
}

// The result object of `method`, as JSON text.
nlohmann::json HeadlessBrowser::call(const std::string& method, const std::string& params,
                                     bool inPage, std::chrono::milliseconds timeout) {
  // Sends one command and reads until the answer with the same id arrives. params is put into the
  // message as it stands, so it must already be valid JSON; method is quoted here.
  const int id = nextId_++;
  std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + jsonString(method) +
                        ",\"params\":" + params;
  if (inPage) message += ",\"sessionId\":" + jsonString(session_);
  message += "}";
  message.push_back('\0');
  // A write to a pipe may take only part of the message, so the rest is sent from where it
  // stopped.
  for (std::size_t done = 0; done < message.size();) {
    const ssize_t n = ::write(in_, message.data() + done, message.size() - done);
    if (n <= 0) fail("chromium: " + method + ": cannot send");
    done += static_cast<std::size_t>(n);
  }
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Handles the whole messages already in buffer_ before waiting for more. A read may end inside
    // a message: after "A", NUL, "B", A is handled and B stays until its own NUL arrives, perhaps
    // in a later call.
    for (std::size_t end; (end = buffer_.find('\0')) != std::string::npos;) {
      const std::string one = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
      // object and is skipped.
      const auto v = nlohmann::json::parse(one, nullptr, false);
      if (!v.is_object()) continue;
      // This also drops a late answer to an earlier command that timed out, since ids are not
      // reused.
      if (v.value("id", -1) != id) continue;  // an event
      if (v.contains("error"))
        throw std::runtime_error("chromium: " + method + ": " +
                                 v["error"].value("message", "(no message)"));
      return v.value("result", nlohmann::json::object());
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      throw std::runtime_error("chromium: " + method + ": no answer in " +
                               std::to_string(timeout.count()) + " ms");
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above decides
    // whether to give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) fail("chromium ended while it was asked " + method);
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

void HeadlessBrowser::open(const std::string& url) {
  call("Page.navigate", "{\"url\":" + jsonString(url) + "}");
  // The page that start() opens is a blank one that may already be complete, so readyState alone
  // could be true before the new page is there.
  if (!waitFor("document.readyState === 'complete' && location.href !== 'about:blank'",
               std::chrono::seconds(20)))
    fail("chromium did not load " + url);
  const std::string shown = evaluate("location.href");
  // A failed load ends on chromium's own error page, which also becomes complete, so only its
  // address tells it apart.
  if (shown.rfind("chrome-error:", 0) == 0)
    throw std::runtime_error("chromium could not load " + url + ": " +
                             evaluate("document.body.innerText").substr(0, 200));
}

// js is wrapped in String(...), so it must be an expression, not a statement. An answer without a
// string value gives an empty string.
std::string HeadlessBrowser::evaluate(const std::string& js) {
  const nlohmann::json v =
      call("Runtime.evaluate",
           "{\"expression\":" + jsonString("String(" + js + ")") + ",\"returnByValue\":true}");
  // A script that throws is reported inside a normal result, so call() does not raise it.
  if (v.contains("exceptionDetails")) fail("chromium: the page's script failed on: " + js);
  const auto result = v.find("result");
  if (result == v.end() || !result->is_object()) return "";
  const auto value = result->find("value");
  return value != result->end() && value->is_string() ? value->get<std::string>() : "";
}

// Asks at least once, even with a timeout of zero, and then about every 25 ms. The !! makes any
// truthy value count: 5 becomes "true". An expression that throws ends the wait through evaluate()
// instead of being retried.
bool HeadlessBrowser::waitFor(const std::string& js, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (evaluate("!!(" + js + ")") == "true") return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

void HeadlessBrowser::screenshot(const std::string& path) {
  const std::string png =
      base64Decode(call("Page.captureScreenshot", R"({"format":"png"})").value("data", ""));
  // Missing image data decodes to an empty string and is stopped here, before the file is created.
  if (png.size() < 8) fail("chromium gave no screenshot");
  std::ofstream(path, std::ios::binary) << png;
}

}  // namespace vok::test
