// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessions.h"

#include <sys/random.h>

#include <algorithm>
#include <stdexcept>

namespace vok::web {

// Keeps a table from session id to the moment it expires, under one mutex. Lapsed entries are
// swept out only when a new session starts, so valid compares the time itself.
std::string Sessions::start() {
  unsigned char bytes[32];
  for (std::size_t got = 0; got < sizeof bytes;) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("no random bytes for a session");
    got += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (const unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  std::lock_guard lock(m_);
  const auto now = Clock::now();
  std::erase_if(expiry_, [now](const auto& s) { return s.second <= now; });
  // With the lapsed ones gone, a live session is dropped only when 64 remain. All get the same
  // lifetime, so the earliest expiry is the oldest session.
  if (expiry_.size() >= kMax)
    expiry_.erase(
        std::min_element(expiry_.begin(), expiry_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; }));
  expiry_[id] = now + kLifetime;
  return id;
}

bool Sessions::valid(const std::string& id) {
  std::lock_guard lock(m_);
  const auto it = expiry_.find(id);
  return it != expiry_.end() && it->second > Clock::now();
}

void Sessions::end(const std::string& id) {
  std::lock_guard lock(m_);
  expiry_.erase(id);
}

}  // namespace vok::web
