// SPDX-License-Identifier: GPL-3.0-or-later
// What the web program knows of the station and its air, and the pages that follow it.
//
// How it works: a reader thread for each feed (the station's socket, the sound-card
// controller's) hands each record to the hub. The hub keeps the station's last records
// in a ring, each with an id of its own, and the air's records of the last half minute
// (for a waterfall that fills its box at once); a page's event
// stream (server-sent events) subscribes, gets the ring from the id it already has (the
// browser's Last-Event-ID after a reconnect) and then each new record. A page that does
// not keep up is cut off once it is a megabyte behind; its browser reconnects and is
// given the ring again. Nothing of the hub ever waits for a page.
//
// Thread-safe: every call may come from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace vok::web {

struct StationSnapshot {
  bool connected = false;     // the station's feed is connected and has greeted
  std::string since;          // when the station started (its hello)
  std::string state;          // idle, session, upload, page, chat, line lost, ...
  std::string line = "open";  // the serial line: open or lost
  std::string pageResult;     // what the last page came to
  std::string air;            // on or off (the station's hello and air records); empty: unknown
  std::string airBy;          // who put it so, when it changed while the feed was connected
  bool airConnected = false;
};

class Subscription {
 public:
  // The next SSE text to send, waiting at most `timeout`; empty on timeout. ended() is
  // true once the hub has cut this page off or is closing.
  std::string next(std::chrono::milliseconds timeout);
  bool ended() const;

 private:
  friend class Hub;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::string pending_;
  bool ended_ = false;
  bool air_ = false;
};

class Hub {
 public:
  // A record as published; `source` is "station" or "air". Records that are no JSON
  // object with a "type", or that hold a line end, are dropped.
  void record(const std::string& source, const std::string& json);
  // A feed came or went.
  void feed(const std::string& source, bool connected);

  // A page's stream: the station's records after id `since` still in the ring (all of
  // it when 0), the air's records kept when `air`, then each new record. Null when `limit`
  // streams are open already.
  std::shared_ptr<Subscription> subscribe(std::uint64_t since, bool air,
                                          std::size_t limit = SIZE_MAX);
  void unsubscribe(const std::shared_ptr<Subscription>& s);
  // Ends every stream (the program stops).
  void close();

  StationSnapshot snapshot() const;
  // The id of the newest station record (0: none yet).
  std::uint64_t lastId() const;

 private:
  void sendAll(const std::string& text, bool airOnly);

  mutable std::mutex m_;
  std::uint64_t nextId_ = 1;
  std::deque<std::pair<std::uint64_t, std::string>> ring_;  // id, SSE text
  std::deque<std::string> air_;                             // the air's last records, as SSE text
  std::size_t airBytes_ = 0;
  StationSnapshot snap_;
  std::set<std::shared_ptr<Subscription>> subs_;
};

// Reads the SOCK_SEQPACKET feed at `path` into the hub, connecting again while it is not
// there (every 1 to 8 s); runs until the program ends. Meant for a thread of its own.
void readFeed(const std::string& path, const std::string& source, Hub& hub);

}  // namespace vok::web
