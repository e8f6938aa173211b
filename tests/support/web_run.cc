// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/web_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/harness_io.h"

namespace vok::test {

WebRun::~WebRun() {
  closeFd(fd_);
  if (pid_ > 0) killAndReap(pid_, SIGTERM);
}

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
    if (!open || std::chrono::steady_clock::now() > deadline) break;
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, 100);
  }
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 50 && (ended = ::waitpid(pid_, &status, WNOHANG)) == 0; ++i) ::usleep(20000);
  if (ended != pid_) return false;  // still running, and said nothing
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  readAvailable(fd_, output_);
  pid_ = -1;
  return false;
}

}  // namespace vok::test
