// SPDX-License-Identifier: GPL-3.0-or-later
// Debian's chromium, headless, driven over the DevTools protocol for the tests of the
// web pages.
//
// How it works: chromium runs with --remote-debugging-pipe, which speaks the protocol
// as NUL-separated JSON messages on its descriptors 3 (commands in) and 4 (answers and
// events out), so no WebSocket and nothing beyond the Debian package is needed. It runs
// with a new empty profile in a scratch directory, with no network of its own beyond the
// pages it is sent to (no updates, sync, first-run or QUIC), and without its sandbox only
// when running as root, where the sandbox cannot start. One page (a target) is opened
// and attached; every command goes to it.
//
// Failures: start() returns false when there is no chromium (found()), and throws
// std::runtime_error when three chromiums in turn do not answer (with what each wrote on
// its standard error); open(), evaluate() and screenshot() throw
// std::runtime_error naming the command and chromium's answer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

namespace vok::test {

class HeadlessBrowser {
 public:
  HeadlessBrowser();
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // The chromium binary, or empty when it is not installed.
  static std::string found();

  // Starts chromium and opens one empty page, `width` x `height` pixels (below 600 px
  // wide, as a phone: its viewport and touch).
  bool start(int width = 1100, int height = 820);
  // Loads `url` and waits until the page has loaded.
  void open(const std::string& url);
  // The value of the JavaScript expression `js` in the page, as text (String(value)).
  std::string evaluate(const std::string& js);
  // Waits until `js` is true in the page; false when `timeout` passes first.
  bool waitFor(const std::string& js, std::chrono::milliseconds timeout);
  // Writes a PNG of the page as it is shown to `path`.
  void screenshot(const std::string& path);

 private:
  // The result of `method`, once chromium has answered it.
  nlohmann::json call(const std::string& method, const std::string& params, bool inPage = true,
                      std::chrono::milliseconds timeout = kAnswerTimeout);
  void launch(const std::string& binary, int width, int height);
  // Ends chromium and removes its profile.
  void stop();
  std::string stderrTail() const;

  static constexpr std::chrono::milliseconds kAnswerTimeout{30000};

  pid_t pid_ = -1;
  int in_ = -1;   // to chromium's descriptor 3
  int out_ = -1;  // from its descriptor 4
  int nextId_ = 1;
  std::string profile_;
  std::string session_;
  std::string buffer_;
};

}  // namespace vok::test
