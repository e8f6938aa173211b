// SPDX-License-Identifier: GPL-3.0-or-later
#include "access.h"

#include <httplib.h>

namespace vok::web {
namespace {

std::string cookieToken(const httplib::Request& req) {
  const std::string cookies = req.get_header_value("Cookie");
  const std::string key = "vok232_token=";
  for (std::size_t at = 0; (at = cookies.find(key, at)) != std::string::npos; at += key.size()) {
    if (at != 0 && cookies[at - 1] != ' ' && cookies[at - 1] != ';') continue;
    const auto end = cookies.find(';', at);
    return cookies.substr(at + key.size(),
                          end == std::string::npos ? std::string::npos : end - at - key.size());
  }
  return {};
}

}  // namespace

bool sameToken(const std::string& given, const std::string& token) {
  unsigned char diff = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
  return diff == 0;
}

bool admitted(const std::string& token, const httplib::Request& req, httplib::Response& res) {
  if (token.empty()) return true;
  const std::string auth = req.get_header_value("Authorization");
  if ((auth.rfind("Bearer ", 0) == 0 && sameToken(auth.substr(7), token)) ||
      sameToken(cookieToken(req), token))
    return true;
  if (req.method == "GET" && req.has_param("token") &&
      sameToken(req.get_param_value("token"), token)) {
    // Remembered by the browser for this station only; the address loses the token.
    res.set_header("Set-Cookie", "vok232_token=" + token + "; HttpOnly; SameSite=Strict; Path=/");
    res.set_redirect(req.path, 303);
    return false;
  }
  res.status = 401;
  return false;
}

}  // namespace vok::web
