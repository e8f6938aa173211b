// SPDX-License-Identifier: GPL-3.0-or-later
// The SysOp's requests from afar, as the station takes them: one at a time, each
// answered before the next is taken. The real one is the control socket
// (control/control_socket.h); the tests have a fake.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control/control_request.h"

namespace vok {

class ControlChannel {
 public:
  virtual ~ControlChannel() = default;

  // The oldest request waiting, or nothing. Once taken it must be answered before the
  // next is taken. Never blocks, never fails.
  virtual std::optional<ControlRequest> take() = 0;
  // The reply to the request taken last: "ok ...", "refused REASON" or "error REASON".
  // A client that has gone meanwhile is forgotten; never blocks, never fails.
  virtual void answer(const std::string& reply) = 0;

  // What the channel has to say once for the session log (a client it would not take),
  // taken: each is said once.
  virtual std::vector<std::string> notices() { return {}; }
};

}  // namespace vok
