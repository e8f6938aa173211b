// SPDX-License-Identifier: GPL-3.0-or-later
// The signed-in browsers: a session is a random id of 256 bits that the browser keeps in
// a cookie (HttpOnly, SameSite=Strict, Secure behind TLS) once it has given the token on
// the login form. The token itself is never sent back, stored in a cookie or put in an
// address. A session ends at logout or kLifetime after it began; at most kMax are kept,
// the oldest giving way. They live in this program only: a restart signs everyone out.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace vok::web {

class Sessions {
 public:
  static constexpr std::chrono::hours kLifetime{12};
  static constexpr std::size_t kMax = 64;

  // A new session's id (64 hexadecimal digits).
  std::string start();
  // Whether `id` is a session that has neither ended nor expired.
  bool valid(const std::string& id);
  void end(const std::string& id);

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex m_;
  std::map<std::string, Clock::time_point> expiry_;
};

}  // namespace vok::web
