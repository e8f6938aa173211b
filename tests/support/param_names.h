// SPDX-License-Identifier: GPL-3.0-or-later
// Names for the cases of parameterised tests, so that each case reads by what it is, is
// the same on every run, and `ctest -R` finds the name a failure gave.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace vok::test {

// "SIGTERM" for SIGTERM, and so on for the signals the tests send; "SIG<n>" otherwise.
inline std::string signalName(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGTSTP:
      return "SIGTSTP";
    default:
      return "SIG" + std::to_string(sig);
  }
}

// The name generator of a test whose parameter is a signal number.
inline std::string signalCaseName(const testing::TestParamInfo<int>& info) {
  return signalName(info.param);
}

}  // namespace vok::test
