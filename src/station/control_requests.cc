// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/control_requests.h"

#include "base/failure.h"
#include "publish/station_feed.h"
#include "station/wait_loop.h"

namespace vok {

namespace {

// A caller's session, from the banner to the sign-off.
bool inSession(StateId state) {
  switch (state) {
    case StateId::Login:
    case StateId::PromptStep:
    case StateId::PromptKeyDown:
    case StateId::CommandWait:
    case StateId::PageWait:
    case StateId::Chat:
    case StateId::Upload:
    case StateId::RefusedUpload:
      return true;
    default:
      return false;
  }
}

// A session signing off already: the time-out's, .EXIT's, or one the SysOp ended.
bool signingOff(const Station& st) {
  return st.state == StateId::TimeoutSignOff || st.state == StateId::SessionEnd ||
         st.step == Location::ExitSignOff || st.step == Location::TimeoutSignOff ||
         st.step == Location::UploadTimeout;
}

// The page's reply and call are under way: the page wait comes next.
bool pageBeingSent(const Station& st) {
  return st.state == StateId::CommandWait &&
         (st.step == Location::PageReply || st.step == Location::PageCall);
}

// Why a request of a state's own does not apply where the station is.
std::string notHere(const Station& st, ControlVerb verb) {
  switch (verb) {
    case ControlVerb::Answer:
      return "no page is waiting";
    case ControlVerb::Chat:
    case ControlVerb::EndChat:
      return "not in a chat";
    case ControlVerb::Identify:
      return st.controller.offAir() ? "the station is off the air" : "not at the idle monitor";
    default:
      return "not here";
  }
}

struct Outcome {
  std::string reply;
  std::optional<StateId> next;           // leave the wait for this state
  std::optional<Interrupted> interrupt;  // or end what the station is doing
};

Outcome take(Station& st, const ControlRequest& r, WaitState* state) {
  const std::string origin = requestOrigin(r);
  const std::string by = r.via.empty() ? r.peer : r.via;
  const std::string verb = verbName(r.verb);
  Outcome out;
  auto done = [&](const std::string& what) {
    out.reply = "ok";
    st.log.record("control " + what + " (" + origin + ")");
  };
  auto refuse = [&](const std::string& why) {
    out.reply = "refused " + why;
    st.log.record("control " + verb + " refused: " + why + " (" + origin + ")");
  };
  const bool atMonitor = state != nullptr && st.state == StateId::Monitor;
  const bool caller = (inSession(st.state) || signingOff(st)) && !st.s.localLogin;

  switch (r.verb) {
    case ControlVerb::Status:
      out.reply = "ok state=" + stateName(st) + " air=" + (st.controller.offAir() ? "off" : "on");
      return out;
    case ControlVerb::OffAir:
    case ControlVerb::OnAir: {
      const bool on = r.verb == ControlVerb::OnAir;
      if (st.controller.offAir() != on) {
        done(verb + ": " + (on ? "on" : "off") + " the air already");
        return out;
      }
      out.reply = "ok";
      const Location before = st.step;
      st.step = Location::ControlRequest;
      setAir(st, on, by, origin);
      st.step = before;
      // The caller gets nothing more; the trap finishing a reply drops them at its prompt.
      if (!on && caller && !st.trapBusy) out.interrupt = Interrupted{StateId::CallerDropped};
      // An identification being sent stops where it is.
      if (!on && st.state == StateId::Identify && !st.trapBusy)
        out.interrupt = Interrupted{StateId::IdleScreen};
      if (atMonitor) out.next = StateId::IdleScreen;  // drawn again with the air's state
      return out;
    }
    case ControlVerb::EndSession:
      if (signingOff(st)) {
        refuse("the caller is being signed off already");
      } else if (!inSession(st.state)) {
        refuse("no caller is logged in");
      } else if (st.trapBusy) {
        refuse("the station is answering a failure; try again");
      } else {
        done("end-session");
        out.interrupt = Interrupted{StateId::SessionEnd};
      }
      return out;
    case ControlVerb::Answer:
    case ControlVerb::Chat:
    case ControlVerb::EndChat:
    case ControlVerb::Identify:
      break;
  }

  std::string reply;
  if (state != nullptr) {
    const Location before = st.step;
    st.step = Location::ControlRequest;
    const std::optional<Turn> turn = state->onRequest(r, reply);
    st.step = before;
    if (turn) {
      done(r.verb == ControlVerb::Chat ? "chat \"" + printable(r.text) + "\"" : verb);
      out.reply = reply.empty() ? "ok" : reply;
      if (turn->leaves()) out.next = turn->next();
      return out;
    }
  }
  if (r.verb == ControlVerb::Answer && pageBeingSent(st) && !st.answerTaken) {
    st.answerTaken = true;
    done("answer, taken as the page is sent");
    return out;
  }
  refuse(notHere(st, r.verb));
  return out;
}

}  // namespace

std::optional<StateId> takeRequests(Station& st, WaitState* state) {
  ControlChannel* control = st.dev.control;
  if (control == nullptr) return std::nullopt;
  for (const std::string& notice : control->notices()) st.log.record(notice);
  while (std::optional<ControlRequest> request = control->take()) {
    Outcome out;
    try {
      out = take(st, *request, state);
    } catch (const Failure& f) {
      // The client hears of it; the failure goes on to the trap.
      control->answer("error the station met a failure carrying it out: " + std::string(f.what()));
      throw;
    }
    control->answer(out.reply);
    if (out.interrupt) throw *out.interrupt;
    if (out.next) return out.next;
  }
  // Off the air while the trap answered a failure: the caller goes at the next wait.
  if (state != nullptr && st.controller.offAir() && !st.s.localLogin && inSession(st.state))
    throw Interrupted{StateId::CallerDropped};
  return std::nullopt;
}

void setAir(Station& st, bool onAir, const std::string& by, const std::string& origin) {
  Screen& screen = st.dev.screen;
  const std::string from = origin.empty() ? "" : " (" + origin + ")";
  if (onAir) {
    st.controller.goOnAir();
    st.log.record("on the air" + from);
    try {
      st.dev.files.remove(kOffAirFile);
    } catch (const Failure& f) {
      if (f.code != code::kFileNotFound) {
        st.log.record(std::string(kOffAirFile) + " not removed: " + f.what() +
                      "; the station starts off the air again");
        screen.printLine(std::string(kOffAirFile) + " not removed: " + f.what());
      }
    }
    screen.printLine("");
    screen.printLine("** Back on the air" + from + " **");
  } else {
    st.controller.goOffAir();
    st.log.record("off the air" + from);
    try {
      st.dev.files.writeAll(kOffAirFile,
                            "off the air since " + isoTime(st.dev.clock) + ", by " + by + "\r\n");
    } catch (const Failure& f) {
      // Off the air all the same; only a restart would put it back on.
      st.log.record(std::string(kOffAirFile) + " not written: " + f.what() +
                    "; a restart would put the station back on the air");
      screen.printLine(std::string(kOffAirFile) + " not written: " + f.what());
    }
    screen.printLine("");
    screen.printLine("** Off the air" + from + " **");
  }
  if (st.airChanged) st.airChanged(onAir, by);
}

void airAtStart(Station& st) {
  std::string why;
  try {
    why = st.dev.files.readAll(kOffAirFile);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    why = kOffAirFile + std::string(": ") + printable(why.substr(0, 200));
  } catch (const Failure& f) {
    // A file that is there but cannot be read may say "off": off, to be safe.
    if (f.code != code::kFileNotFound) why = kOffAirFile + std::string(" unreadable: ") + f.what();
  }
  if (why.empty() && st.options.startOffAir) why = "the air setting is off";
  if (why.empty()) return;
  st.controller.goOffAir();
  st.log.record("start: off the air (" + why + ")");
  if (st.airChanged) st.airChanged(false, "start");
}

std::string stateName(const Station& st) {
  std::string name = pageBeingSent(st) ? "page" : publishedState(st.state);
  for (char& c : name)
    if (c == ' ') c = '-';
  return name;
}

}  // namespace vok
