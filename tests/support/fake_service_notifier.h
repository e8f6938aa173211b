// SPDX-License-Identifier: GPL-3.0-or-later
// A service manager that records what it is told, with a watchdog interval of the
// test's choosing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/service_notifier.h"

namespace vok::test {

class FakeServiceNotifier : public ServiceNotifier {
 public:
  void ready() override { messages.push_back("READY=1"); }
  void status(const std::string& text) override { messages.push_back("STATUS=" + text); }
  void alive() override { ++feeds; }
  std::uint64_t longestWait() const override { return longest; }

  std::vector<std::string> messages;  // READY=1 and STATUS=... in the order told
  long feeds = 0;
  std::uint64_t longest = kNoWatchdog;
};

}  // namespace vok::test
