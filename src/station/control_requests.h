// SPDX-License-Identifier: GPL-3.0-or-later
// The SysOp's requests from afar (control/control_request.h), as the station takes them:
// before every pass of a wait, as it takes console keys, and at every wake-up of a delay,
// between the characters of a paced reply (the controller's betweenCharacters). Each is
// answered when it is taken, and logged with where it came from; "status" is answered
// but not logged.
//
//   status        "ok state=STATE air=on|off" anywhere
//   off-air       anywhere: the controller unkeys at once and sends nothing more; a caller
//                 logged in is dropped (Interrupted: CallerDropped), at the idle monitor
//                 the idle screen is drawn again
//   on-air        anywhere; at the idle monitor the idle screen is drawn again
//   end-session   in a session: Interrupted (SessionEnd), the caller signed off as .EXIT
//                 does; refused when nobody is logged in or the sign-off is under way
//   answer        the page wait's; taken too while the page is still being sent (the page
//                 wait then opens the chat at once)
//   chat, end-chat  the chat's
//   identify      the idle monitor's, on the air only
// A request of a state's own that comes elsewhere is refused with the reason.
//
// Off the air is kept across a restart: the file kOffAirFile in the station directory
// (a name no message can have) says since when and who asked, until on-air removes it.
#pragma once

#include <optional>
#include <string>

#include "state/states.h"
#include "station/station.h"

namespace vok {

class WaitState;

// Thrown by a request that ends what the station was doing (a caller dropped, a session
// ended): the station loop goes on at `next`.
struct Interrupted {
  StateId next;
};

// The station off the air, kept across a restart until it is put back on.
inline constexpr const char* kOffAirFile = "offair.txt";

// Takes every request waiting. `state` is the wait's, or null between characters.
// Returns the state to leave for when a request ends the wait; throws Interrupted when
// one ends a session. At a wait, a session of a caller goes on no further once the
// station is off the air (Interrupted: CallerDropped).
std::optional<StateId> takeRequests(Station& st, WaitState* state);

// Puts the station off the air (false) or back on (true): the controller, kOffAirFile,
// the screen, the log (`origin`: where it came from) and airChanged (`by`: who asked).
void setAir(Station& st, bool onAir, const std::string& by, const std::string& origin);

// At start-up, before the line is used: off the air when kOffAirFile says so (or cannot
// be read), or when the air setting is off.
void airAtStart(Station& st);

// The station's state as "status" and the feed name it (a blank written as '-').
std::string stateName(const Station& st);

}  // namespace vok
