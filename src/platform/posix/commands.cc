// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/commands.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vok {

namespace {

constexpr timespec kGrace{2, 0};  // after SIGTERM, before SIGKILL

// In a child of the station: nothing of the station's reaches further. Its signal
// handlers would write to the station's stop pipe, and its descriptors are its devices.
void leaveTheStationBehind() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  ::close_range(3, ~0U, 0);
}

// Runs the shell and waits for it at most `limit`, then ends its process group.
[[noreturn]] void supervise(char* const argv[], char* const envp[], timespec limit) {
  sigset_t childEnded;
  sigemptyset(&childEnded);
  sigaddset(&childEnded, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &childEnded, nullptr);
  const pid_t shell = ::fork();
  if (shell < 0) _exit(1);
  if (shell == 0) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve("/bin/sh", argv, envp);
    _exit(127);
  }
  ::setpgid(shell, shell);  // also here, so the kill below finds the group either way
  if (::sigtimedwait(&childEnded, nullptr, &limit) < 0) {
    ::kill(-shell, SIGTERM);
    if (::sigtimedwait(&childEnded, nullptr, &kGrace) < 0) ::kill(-shell, SIGKILL);
  }
  while (::waitpid(shell, nullptr, 0) < 0 && errno == EINTR) {
  }
  _exit(0);
}

}  // namespace

std::string PosixCommands::start(const std::string& command,
                                 const CommandEnvironment& environment) {
  // Everything the children need is made here: after fork they only make system calls.
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : environment)
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string shell = "sh", dashC = "-c", line = command;
  char* const argv[] = {shell.data(), dashC.data(), line.data(), nullptr};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit_);
  const timespec limit{static_cast<time_t>(seconds.count()),
                       static_cast<long>((limit_ - seconds).count() * 1000000)};

  const pid_t first = ::fork();
  if (first < 0) return std::string("cannot start it: ") + std::strerror(errno);
  if (first == 0) {
    leaveTheStationBehind();
    ::setsid();
    const pid_t supervisor = ::fork();
    if (supervisor != 0) _exit(0);
    supervise(argv, envp.data(), limit);
  }
  while (::waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
  }
  return {};
}

}  // namespace vok
