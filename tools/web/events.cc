// SPDX-License-Identifier: GPL-3.0-or-later
#include "events.h"

#include <httplib.h>

#include <chrono>

#include "server.h"
#include "site.h"

namespace vok::web {
namespace {

constexpr std::size_t kMaxStreams = 24;  // live pages at once (fewer than a client may open)
// How often a stream looks whether its page has gone, and how long it says nothing
// before it sends a comment (which proxies and browsers take as a sign of life).
constexpr auto kLook = std::chrono::milliseconds(250);
constexpr auto kQuiet = std::chrono::seconds(15);

}  // namespace

void eventStream(const Site& site, const httplib::Request& req, httplib::Response& res) {
  Hub& hub = site.hub;
  std::uint64_t since = 0;
  const std::string last = req.has_header("Last-Event-ID") ? req.get_header_value("Last-Event-ID")
                                                           : req.get_param_value("since");
  for (const char c : last)
    if (c >= '0' && c <= '9') since = since * 10 + static_cast<std::uint64_t>(c - '0');
  auto sub = hub.subscribe(since, req.get_param_value("air") == "1", kMaxStreams);
  if (!sub) {
    res.status = 503;  // the page tries again by itself
    res.set_header("Retry-After", "2");
    return;
  }
  const int connection = currentConnection();
  res.set_chunked_content_provider(
      "text/event-stream",
      [sub, connection](std::size_t, httplib::DataSink& sink) {
        // The page that has gone (closed, or gone to another page) ends its stream within
        // kLook, so its place is free for the next.
        std::string text;
        for (std::chrono::milliseconds quiet{0}; text.empty() && quiet < kQuiet; quiet += kLook) {
          text = sub->next(kLook);
          if (sub->ended() || (connection >= 0 && clientGone(connection))) return false;
        }
        if (text.empty()) text = ": still here\n\n";
        return sink.write(text.data(), text.size());
      },
      [&hub, sub](bool) { hub.unsubscribe(sub); });
}

}  // namespace vok::web
