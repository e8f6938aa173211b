// SPDX-License-Identifier: GPL-3.0-or-later
// The SysOp's controls: POST /control/VERB hands one request to the station's control
// socket (lib/client) and answers with what the station said.
//
// VERB is answer, chat (the form's `text`: one line to the caller), end-chat, identify,
// off-air, on-air or end-session; the station takes it at its next wait, as it takes a
// console key, and logs it with where it came from ("web ADDRESS"). Only a signed-in
// browser or the token reaches it (access.h), whatever the address; without the
// control socket setting the answer is 503.
//
// The answer: for the pages' script (Accept: application/json) {"kind": "ok", "refused"
// or "error", "reply": the station's words}, with 200, or 502 when the station did not
// answer (none running, no answer in 10 s); for a plain form, a page saying the same.
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vok::web {

struct Site;

void controlStation(const Site& site, const httplib::Request& req, httplib::Response& res);

}  // namespace vok::web
