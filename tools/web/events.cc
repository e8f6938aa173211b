// SPDX-License-Identifier: GPL-3.0-or-later
#include "events.h"

#include <httplib.h>

#include <chrono>

#include "site.h"

namespace vok::web {
namespace {

constexpr std::size_t kMaxStreams = 8;  // live pages at once; each holds a thread

}  // namespace

void eventStream(const Site& site, const httplib::Request& req, httplib::Response& res) {
  Hub& hub = site.hub;
  if (hub.subscribers() >= kMaxStreams) {
    res.status = 503;
    return;
  }
  std::uint64_t since = 0;
  const std::string last = req.has_header("Last-Event-ID") ? req.get_header_value("Last-Event-ID")
                                                           : req.get_param_value("since");
  for (const char c : last)
    if (c >= '0' && c <= '9') since = since * 10 + static_cast<std::uint64_t>(c - '0');
  auto sub = hub.subscribe(since, req.get_param_value("air") == "1");
  res.set_chunked_content_provider(
      "text/event-stream",
      [sub](std::size_t, httplib::DataSink& sink) {
        std::string text = sub->next(std::chrono::seconds(15));
        if (sub->ended()) return false;
        if (text.empty()) text = ": still here\n\n";  // finds a page that has gone
        return sink.write(text.data(), text.size());
      },
      [&hub, sub](bool) { hub.unsubscribe(sub); });
}

}  // namespace vok::web
