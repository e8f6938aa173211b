// SPDX-License-Identifier: GPL-3.0-or-later
// The web program (vok232-web) run for a test, on a port of its own choosing.
//
// How it works: start() runs the binary with the arguments given (and --port=0), its
// standard output and error on one pipe, and waits for its start-up line
// "vok232-web: http://ADDRESS:PORT/ ..." or for its end. url() is then its address.
// The destructor stops it with SIGTERM and reaps it.
//
// Failures: start() returns false when the program ended or said nothing in 10 s;
// output() holds what it printed, exitStatus() how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vok::test {

class WebRun {
 public:
  WebRun() = default;
  ~WebRun();
  WebRun(const WebRun&) = delete;
  WebRun& operator=(const WebRun&) = delete;

  bool start(const std::vector<std::string>& args);
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  const std::string& output() const { return output_; }
  int exitStatus() const { return status_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int port_ = 0;
  int status_ = -1;
  std::string url_;
  std::string output_;
};

// A raw TCP connection to 127.0.0.1:`port`, for clients that misbehave; closed with
// the object. send() throws when the program has closed it.
class RawClient {
 public:
  explicit RawClient(int port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool send(const std::string& bytes);
  // What arrives within `wait`, or until the program closes the connection, or (when
  // given) until what arrived holds `until`.
  std::string read(std::chrono::milliseconds wait, const std::string& until = "");
  // True once the program has closed the connection (read gives its end).
  bool closedWithin(std::chrono::milliseconds wait);
  void close();

 private:
  int fd_ = -1;
  bool ended_ = false;
};

// scripts/run-station in a directory of its own, its clock sped up 20 times for the
// scripted visit (back to real speed after it, as the demo does), the stand-in's air at
// 120 characters a second on a port of its own, no keyboard; what it prints (the
// station's screen) goes to screen.txt there. The destructor ends the demo's programs
// and removes the directory.
class DemoRun {
 public:
  DemoRun();
  ~DemoRun();
  DemoRun(const DemoRun&) = delete;
  DemoRun& operator=(const DemoRun&) = delete;

  std::string screen() const;
  std::string log() const;
  std::string standinLog() const;
  // The web page's token (the demo's web.token).
  std::string token() const;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(webPort_) + "/"; }
  int airPort() const { return airPort_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  int webPort_;
  int airPort_;
  pid_t pid_ = -1;
};

// Waits until `done` is true, looking every 50 ms; false when `timeout` passes first.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

class HeadlessBrowser;

// Signs `browser` in to the page at `url` on its login form with `token`, as a person
// would; throws std::runtime_error when the form does not lead to the station page.
void logIn(HeadlessBrowser& browser, const std::string& url, const std::string& token);

// The folder the browser tests keep their screenshots in (build/web-screenshots).
std::string screenshots();

}  // namespace vok::test
