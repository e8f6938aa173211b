// SPDX-License-Identifier: GPL-3.0-or-later
// Who may see the pages: with a token (web_settings.h) every request needs it, as
// "Authorization: Bearer TOKEN", or the cookie set by opening any page once with
// ?token=TOKEN; without it the answer is 401 and nothing else.
#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vok::web {

// Whether `given` is `token`; every byte is compared, whatever the first difference, so
// the time taken says nothing of the token.
bool sameToken(const std::string& given, const std::string& token);

// Lets the request through (true), or answers it (false): 401, or the cookie and a
// redirect to the same path for a right ?token=. Everything passes when `token` is empty.
bool admitted(const std::string& token, const httplib::Request& req, httplib::Response& res);

}  // namespace vok::web
