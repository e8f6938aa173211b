// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/service_status.h"

namespace vok {

namespace {

std::string statusOf(Station& st, StateId next) {
  const std::string session = st.s.localLogin ? "Local session since " : "Session since ";
  switch (next) {
    case StateId::Monitor:
      return "Waiting for logon";
    case StateId::LineWait:
      return "Line lost: " + st.controller.lineSettings().device;
    case StateId::PromptStep:
    case StateId::PromptKeyDown:
    case StateId::CommandWait:
    case StateId::TimeoutSignOff:
    case StateId::Upload:
    case StateId::RefusedUpload:
    case StateId::PageWait:
    case StateId::Chat:
    case StateId::SessionEnd:
      return session + st.logonTime.substr(0, 5);
    // The logon time is taken as the banner begins, after the key-up: the session's
    // status waits for it, so that its time is the banner's from the first line on.
    case StateId::Login:
    case StateId::CallerDropped:
    case StateId::StartUp:
    case StateId::IdleScreen:
    case StateId::IdleReset:
    case StateId::Identify:
    case StateId::ExitScreen:
    case StateId::End:
      break;
  }
  return {};
}

}  // namespace

std::string serviceStatus(Station& st, StateId next) {
  std::string status = statusOf(st, next);
  if (status.empty() || !st.controller.offAir()) return status;
  status[0] = static_cast<char>(status[0] - 'A' + 'a');  // every status begins in capitals
  return "Off the air; " + status;
}

void reportState(Station& st, StateId next) {
  if (st.notifier == nullptr) return;
  std::string status = serviceStatus(st, next);
  if (status.empty() || status == st.serviceStatus) return;
  // Every state with a status comes after the title screen: the first one is ready.
  if (st.serviceStatus.empty()) st.notifier->ready();
  st.notifier->status(status);
  st.serviceStatus = std::move(status);
}

}  // namespace vok
