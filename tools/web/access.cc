// SPDX-License-Identifier: GPL-3.0-or-later
#include "access.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "pages/pages.h"
#include "sessions.h"
#include "site.h"

namespace vok::web {
namespace {

// Gates web requests by Host, then origin, then sign-in, and handles the session cookie and
// redirect targets that signing in relies on. admitted() runs the checks in that order and stops
// at the first that fails, having already filled in the response, so its caller must send nothing
// more on false. signedIn() accepts the bearer token or a cookie id that site.sessions holds
// valid. Nothing here keeps state of its own: token, sessions and settings come from Site.
constexpr const char* kCookie = "vok232_session";

std::string lower(std::string text) {
  // tolower is undefined for negative values, hence the cast for bytes above 0x7f.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The name of a Host header's value, without its port and an IPv6 address's brackets.
std::string hostName(const std::string& host) {
  std::string name = lower(host);
  if (!name.empty() && name[0] == '[') {
    const auto close = name.find(']');
    // "[::1]:80" closes at 4 and gives "::1"; an unclosed bracket stays in the name.
    return close == std::string::npos ? name : name.substr(1, close - 1);
  }
  const auto colon = name.rfind(':');
  // Only a lone colon marks a port: "localhost:80" loses it, while a bare "::1" stays whole.
  if (colon != std::string::npos && name.find(':') == colon) name.erase(colon);
  return name;
}

bool hostAllowed(const Site& site, const std::string& host) {
  const std::string name = hostName(host);
  // A missing Host ends here, before it could equal an empty configured address.
  if (name.empty()) return false;
  if (name == "localhost" || isLoopback(name) || name == lower(site.settings.address)) return true;
  for (const std::string& allowed : site.settings.hostNames)
    if (hostName(allowed) == name) return true;
  return false;
}

bool sameOrigin(const httplib::Request& req) {
  const std::string fetchSite = req.get_header_value("Sec-Fetch-Site");
  if (!fetchSite.empty() && fetchSite != "same-origin" && fetchSite != "none") return false;
  if (!req.has_header("Origin")) return true;  // not a browser's request: the token decides
  const std::string origin = lower(req.get_header_value("Origin"));
  const std::string host = lower(req.get_header_value("Host"));
  // The port counts too, as neither side is stripped; both schemes pass because a TLS proxy may
  // stand in front. An Origin of "null" fails.
  return origin == "http://" + host || origin == "https://" + host;
}

bool openToAll(const std::string& path) {
  return path.rfind("/static/", 0) == 0 || path == "/favicon.ico" || path == "/login";
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(why + "\n", "text/plain; charset=utf-8");
}

}  // namespace

bool sameToken(const std::string& given, const std::string& token) {
  // The length must seed the result: against token "ab", "abab" leaves no differing byte in the
  // loop. A non-empty `given` needs a non-empty token for the modulo, which signedIn() ensures.
  unsigned char diff = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
  return diff == 0;
}

std::string sessionId(const httplib::Request& req) {
  const std::string cookies = req.get_header_value("Cookie");
  const std::string key = std::string(kCookie) + "=";
  for (std::size_t at = 0; (at = cookies.find(key, at)) != std::string::npos; at += key.size()) {
    // Skips a match inside a longer cookie name, such as "xvok232_session=".
    if (at != 0 && cookies[at - 1] != ' ' && cookies[at - 1] != ';') continue;
    const auto end = cookies.find(';', at);
    return cookies.substr(at + key.size(),
                          end == std::string::npos ? std::string::npos : end - at - key.size());
  }
  return {};
}

std::string sessionCookie(const httplib::Request& req, const std::string& id) {
  const auto seconds = std::chrono::seconds(Sessions::kLifetime).count();
  std::string cookie = std::string(kCookie) + "=" + id +
                       "; Path=/; Max-Age=" + (id.empty() ? "0" : std::to_string(seconds)) +
                       "; HttpOnly; SameSite=Strict";
  if (lower(req.get_header_value("X-Forwarded-Proto")) == "https") cookie += "; Secure";
  return cookie;
}

bool signedIn(const Site& site, const httplib::Request& req) {
  const std::string& token = site.token.token;
  if (token.empty()) return false;
  const std::string auth = req.get_header_value("Authorization");
  if (auth.rfind("Bearer ", 0) == 0 && sameToken(auth.substr(7), token)) return true;
  const std::string id = sessionId(req);
  return !id.empty() && site.sessions.valid(id);
}

std::string localPath(const std::string& target) {
  if (target.empty() || target[0] != '/' || target.size() > 2048) return "/";
  // Browsers read "//host", and a backslash in place of either slash, as another site.
  if (target.size() > 1 && (target[1] == '/' || target[1] == '\\')) return "/";
  for (const char c : target)
    if (static_cast<unsigned char>(c) < 0x21 || c == 0x7f || c == '\\') return "/";
  return target;
}

bool admitted(const Site& site, const httplib::Request& req, httplib::Response& res) {
  if (!hostAllowed(site, req.get_header_value("Host"))) {
    refuse(res, 421, "This station's page does not answer to that name (vok232-web --host-names).");
    return false;
  }
  const bool changes = req.method != "GET" && req.method != "HEAD";
  if (changes && !sameOrigin(req)) {
    refuse(res, 403, "Refused: the request came from a page of another site.");
    return false;
  }
  // Comes after the Host and origin checks, so a login POST still has to pass both.
  if (openToAll(req.path)) return true;
  if (site.token.token.empty()) {
    if (!changes) return true;
    refuse(res, 403, "Nothing can be changed without a token file (vok232-web(1)).");
    return false;
  }
  if (signedIn(site, req)) return true;
  // Only a GET can be repeated by a redirect after login; other methods return to "/".
  loginForm(site, req, res, req.method == "GET" ? localPath(req.target) : "/", "");
  res.status = 401;
  return false;
}

}  // namespace vok::web
