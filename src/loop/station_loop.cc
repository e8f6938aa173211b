// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/station_loop.h"

#include <new>
#include <utility>

#include "errors/error_trap.h"
#include "idle/idle_monitor.h"
#include "idle/line_wait.h"
#include "link/station_identifier.h"
#include "loop/service_status.h"
#include "messages/upload.h"
#include "session/command_loop.h"
#include "session/page_chat.h"
#include "startup/startup.h"
#include "station/control_requests.h"

namespace vok {

StateId runState(Station& st, StateId state) {
  switch (state) {
    case StateId::StartUp:
      return startUp(st);
    case StateId::IdleScreen:
      return idleScreen(st.dev.screen, st.controller.offAir());
    case StateId::IdleReset:
      return idleReset(st);
    case StateId::Monitor:
      return monitor(st);
    case StateId::ExitScreen:
      return exitScreen(st);
    case StateId::Identify:
      return identify(st.controller, st.dev.files, st.log, st.s.activity, st.step,
                      std::exchange(st.identifyAsked, "Ctrl-B"));
    case StateId::Login:
      return login(st);
    case StateId::PromptStep:
      return promptStep(st.controller, st.step, st.s.config);
    case StateId::PromptKeyDown:
      return promptKeyDown(st.controller, st.step, st.s);
    case StateId::CommandWait:
      return commandWait(st);
    case StateId::TimeoutSignOff:
      return timeoutSignOff(st);
    case StateId::PageWait:
      return pageWait(st);
    case StateId::Chat:
      return chat(st);
    case StateId::Upload:
      return upload(st);
    case StateId::LineWait:
      return lineWait(st);
    case StateId::RefusedUpload:
      return refusedUpload(st);
    case StateId::SessionEnd:
      return endSession(st);
    case StateId::CallerDropped:
      return dropCaller(st);
    case StateId::End:
      break;
  }
  return StateId::End;
}

int runStation(Station& st, StateId first) {
  // Between the characters of a reply, and in its key-up and key-down, the station takes
  // the SysOp's requests from afar as it does at its waits.
  st.controller.setBetweenCharacters([&st] { takeRequests(st, nullptr); });
  // The service's status says the air's change at once, whatever the state.
  st.airChanged = [&st, shown = std::move(st.airChanged)](bool onAir, const std::string& by) {
    if (shown) shown(onAir, by);
    reportState(st, st.state);
  };
  for (StateId state = first; state != StateId::End;) {
    try {
      if (st.entered) st.entered(state);
      reportState(st, state);
      st.state = state;
      state = runState(st, state);
    } catch (const Interrupted& i) {
      // A request of the SysOp's from afar ended what the station was doing.
      st.trapBusy = false;
      state = i.next;
    } catch (const Failure& f) {
      state = trap(st, f);
    } catch (const std::bad_alloc&) {
      state = trap(st, Failure(code::kOutOfMemory, "out of memory"));
    }
  }
  return st.exitStatus;
}

}  // namespace vok
