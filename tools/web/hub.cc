// SPDX-License-Identifier: GPL-3.0-or-later
#include "hub.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace vok::web {
namespace {

constexpr std::size_t kRing = 4000;               // station records kept for a new page
constexpr std::size_t kBehind = 2 * 1024 * 1024;  // bytes a page may lag before it is cut off
// The air's records kept for a new page: half a minute at four a second, in at most
// 768 KB (well within what a page may lag).
constexpr std::size_t kAirKept = 120;
constexpr std::size_t kAirKeptBytes = 768 * 1024;
constexpr std::size_t kMaxRecord = 1024 * 1024;  // the largest record read

}  // namespace

std::string Subscription::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  cv_.wait_for(lock, timeout, [this] { return ended_ || !pending_.empty(); });
  std::string out;
  out.swap(pending_);
  return out;
}

bool Subscription::ended() const {
  std::lock_guard lock(m_);
  return ended_;
}

void Hub::sendAll(const std::string& text, bool airOnly) {
  for (const auto& s : subs_) {
    if (airOnly && !s->air_) continue;
    std::lock_guard lock(s->m_);
    if (s->ended_) continue;
    if (s->pending_.size() > kBehind) {
      s->ended_ = true;  // its browser reconnects and gets the ring again
    } else {
      s->pending_ += text;
    }
    s->cv_.notify_all();
  }
}

void Hub::record(const std::string& source, const std::string& json) {
  if (json.find('\n') != std::string::npos || json.find('\r') != std::string::npos) return;
  const auto v = nlohmann::json::parse(json, nullptr, false);
  if (!v.is_object()) return;
  // A field as text; empty when it is missing or no string.
  const auto str = [&v](const char* key) {
    const auto it = v.find(key);
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string type = str("type");
  if (type.empty()) return;
  std::lock_guard lock(m_);
  if (source == "air") {
    if (type != "air") return;
    std::string text = "event: air\ndata: " + json + "\n\n";
    sendAll(text, true);
    airBytes_ += text.size();
    air_.push_back(std::move(text));
    while (air_.size() > kAirKept || airBytes_ > kAirKeptBytes) {
      airBytes_ -= air_.front().size();
      air_.pop_front();
    }
    return;
  }
  if (type == "hello") {
    ring_.clear();  // a station (re)started: what it shows begins again
    snap_.connected = true;
    snap_.since = str("since");
    snap_.state = str("state");
    snap_.line = "open";
    snap_.air = str("air");
    snap_.airBy.clear();
  } else if (type == "air") {
    snap_.air = str("air");
    snap_.airBy = str("by");
  } else if (type == "state") {
    snap_.state = str("state");
    if (snap_.state == "line lost") snap_.line = "lost";
    if (snap_.state == "line back") snap_.line = "open";
  } else if (type == "log") {
    const std::string line = str("line");
    const auto space = line.find(' ');
    const std::string event = space == std::string::npos ? "" : line.substr(space + 1);
    if (event.rfind("page ", 0) == 0) snap_.pageResult = line;
  } else if (type == "screen") {
    const std::string text = str("text");
    const auto at = text.find("Page command not run: ");
    if (at != std::string::npos) snap_.pageResult = text.substr(at);
  }
  const std::uint64_t id = nextId_++;
  std::string text = "id: " + std::to_string(id) + "\ndata: " + json + "\n\n";
  sendAll(text, false);
  ring_.emplace_back(id, std::move(text));
  if (ring_.size() > kRing) ring_.pop_front();
}

void Hub::feed(const std::string& source, bool connected) {
  std::lock_guard lock(m_);
  if (source == "air") {
    snap_.airConnected = connected;
    if (!connected) {
      air_.clear();
      airBytes_ = 0;
    }
  } else if (!connected) {
    snap_.connected = false;
    snap_.air.clear();
  }
  sendAll("event: feed\ndata: {\"source\":\"" + std::string(source == "air" ? "air" : "station") +
              "\",\"connected\":" + (connected ? "true" : "false") + "}\n\n",
          false);
}

std::shared_ptr<Subscription> Hub::subscribe(std::uint64_t since, bool air, std::size_t limit) {
  auto s = std::make_shared<Subscription>();
  std::lock_guard lock(m_);
  if (subs_.size() >= limit) return nullptr;
  s->air_ = air;
  // The ids began again (this program restarted): the page gets the whole ring.
  if (since >= nextId_) since = 0;
  for (const auto& [id, text] : ring_)
    if (id > since) s->pending_ += text;
  if (air)
    for (const std::string& text : air_) s->pending_ += text;
  s->pending_ += std::string("event: feed\ndata: {\"source\":\"station\",\"connected\":") +
                 (snap_.connected ? "true" : "false") + "}\n\n";
  subs_.insert(s);
  return s;
}

void Hub::unsubscribe(const std::shared_ptr<Subscription>& s) {
  std::lock_guard lock(m_);
  subs_.erase(s);
}

void Hub::close() {
  std::lock_guard lock(m_);
  for (const auto& s : subs_) {
    std::lock_guard l(s->m_);
    s->ended_ = true;
    s->cv_.notify_all();
  }
}

StationSnapshot Hub::snapshot() const {
  std::lock_guard lock(m_);
  return snap_;
}

std::uint64_t Hub::lastId() const {
  std::lock_guard lock(m_);
  return nextId_ - 1;
}

void readFeed(const std::string& path, const std::string& source, Hub& hub) {
  std::vector<char> buffer(kMaxRecord);
  // A feed that is not there is looked for again after 1 s, then less and less often up
  // to every 8 s (a station without a sound card has no air feed at all); a feed that
  // was there and went is looked for again after 1 s.
  int waitSeconds = 1;
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      hub.feed(source, true);
      for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        hub.record(source, std::string(buffer.data(), static_cast<std::size_t>(n)));
      }
      hub.feed(source, false);
      waitSeconds = 1;
    }
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::seconds(waitSeconds));
    waitSeconds = std::min(8, waitSeconds * 2);
  }
}

}  // namespace vok::web
