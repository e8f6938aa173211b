// SPDX-License-Identifier: GPL-3.0-or-later
// The controller as the station sees it, without devices: the mode machine that reads
// what the station writes, and the receive path that brings the air to the station.
//
// How it works: in receive mode the controller reads command lines ended by a carriage
// return. "x" keys the transmitter; "ECHO OFF" and "EAS OFF" are taken silently, like
// every other command. In transmit mode every byte the station writes goes to the air,
// until Ctrl-D followed by a carriage return returns to receive; that pair never
// reaches the air (a Ctrl-D followed by anything else does, with what follows it).
// DC3 pauses and DC1 restarts what is passed to the station, in either mode; neither
// reaches the air.
//
// The receive path models the air at an RTTY rate: what a remote station sends waits
// in `onAir` until its turn on the air comes (one character every 1/rate seconds), is
// then decoded, and is held while the station has paused the controller. Half duplex:
// what a remote sends while the station transmits is lost, and so is what was still
// waiting for its turn on the air when the station keys up (its own carrier covers it).
// Decoded characters held by a pause are never lost. With a fold (the ITA2 fold of
// rtty/ita2.h), both directions are folded to what the air's code carries.
//
// Time is passed in by the caller, so the whole machine runs on a test's clock. Nothing
// here fails.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok::controller {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// What the station's bytes made the controller do, in order.
struct StationEvent {
  enum class Kind {
    air,      // text: bytes that went to the air (folded when the fold is on)
    keyUp,    // "x" + CR: now transmitting
    keyDown,  // Ctrl-D + CR: back to receive
    command,  // text: a command line read in receive mode (without its CR), taken silently
    pause,    // DC3
    restart,  // DC1
  };
  Kind kind;
  std::string text;

  bool operator==(const StationEvent&) const = default;
};

// How the air folds text: what arrives of `text` through the air's code. A fold of a
// single character gives it or nothing.
using AirFold = std::string (*)(std::string_view text);

struct ControllerOptions {
  double rate = 6;         // characters a second on the air towards the station; 0 = unlimited
  AirFold fold = nullptr;  // folds both directions (the ITA2 fold); null: the air carries all
};

class ControllerCore {
 public:
  explicit ControllerCore(ControllerOptions options) : options_(options) {
    if (options_.rate > 0) {
      interval_ = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / options_.rate));
    }
  }

  // Bytes the station wrote to the serial line.
  std::vector<StationEvent> fromStation(std::string_view bytes) {
    std::vector<StationEvent> events;
    for (char c : bytes) {
      if (c == kDc3 || c == kDc1) {
        paused_ = c == kDc3;
        events.push_back({paused_ ? StationEvent::Kind::pause : StationEvent::Kind::restart, {}});
      } else if (transmitting_) {
        transmitByte(c, events);
      } else {
        commandByte(c, events);
      }
    }
    return events;
  }

  // Bytes a remote station put on the air at `now`. Returns how many were lost because
  // the station was transmitting, unless `heardWhileTransmitting` (the remote's turn in
  // a chat: tools/standin/chat_turns.h).
  std::size_t fromAir(std::string_view bytes, TimePoint now, bool heardWhileTransmitting = false) {
    if (transmitting_ && !heardWhileTransmitting) return bytes.size();
    std::string text = options_.fold ? options_.fold(bytes) : std::string(bytes);
    if (text.empty()) return 0;
    if (onAir_.empty()) {
      nextOnAir_ = started_ ? std::max(now, lastOnAir_ + interval_) : now;
    }
    onAir_.insert(onAir_.end(), text.begin(), text.end());
    return 0;
  }

  // The decoded bytes due to the station by `now` and not held by a pause; they are
  // handed over once.
  std::string dueForStation(TimePoint now) {
    while (!onAir_.empty() && nextOnAir_ <= now) {
      decoded_ += onAir_.front();
      onAir_.pop_front();
      lastOnAir_ = nextOnAir_;
      started_ = true;
      nextOnAir_ = lastOnAir_ + interval_;
    }
    if (paused_) return {};
    std::string due;
    due.swap(decoded_);
    return due;
  }

  // When the next byte of the air comes due, if one is waiting for its turn.
  std::optional<TimePoint> nextDue() const {
    if (onAir_.empty()) return std::nullopt;
    return nextOnAir_;
  }

  // Whether anything a remote sent has not yet been handed to the station.
  bool receiveBusy() const { return !onAir_.empty() || !decoded_.empty(); }

  bool transmitting() const { return transmitting_; }
  bool paused() const { return paused_; }

  // The characters of the remote's that were still waiting for their turn on the air
  // when the station last keyed up, and so were lost under its carrier.
  const std::string& cutAtLastKeyUp() const { return cutAtLastKeyUp_; }

 private:
  static constexpr char kCtrlD = 4;
  static constexpr char kDc1 = 17;
  static constexpr char kDc3 = 19;
  static constexpr std::size_t kCommandMax = 256;  // a longer line is not a command

  void transmitByte(char c, std::vector<StationEvent>& events) {
    if (ctrlDPending_) {
      ctrlDPending_ = false;
      if (c == '\r') {
        transmitting_ = false;
        events.push_back({StationEvent::Kind::keyDown, {}});
        return;
      }
      airByte(kCtrlD, events);
    }
    if (c == kCtrlD) {
      ctrlDPending_ = true;
      return;
    }
    airByte(c, events);
  }

  void airByte(char c, std::vector<StationEvent>& events) {
    if (options_.fold) {
      std::string folded = options_.fold(std::string_view(&c, 1));
      if (folded.empty()) return;
      c = folded[0];
    }
    if (events.empty() || events.back().kind != StationEvent::Kind::air) {
      events.push_back({StationEvent::Kind::air, {}});
    }
    events.back().text += c;
  }

  void commandByte(char c, std::vector<StationEvent>& events) {
    if (c == '\n') return;  // the station ends lines with CR alone; a stray LF is no text
    if (c != '\r') {
      if (command_.size() < kCommandMax) command_ += c;
      return;
    }
    std::string line;
    line.swap(command_);
    if (line == "x" || line == "X") {
      transmitting_ = true;
      ctrlDPending_ = false;
      cutAtLastKeyUp_.assign(onAir_.begin(), onAir_.end());
      onAir_.clear();  // the remote's remainder is lost under the station's carrier
      events.push_back({StationEvent::Kind::keyUp, {}});
      return;
    }
    events.push_back({StationEvent::Kind::command, line});
  }

  ControllerOptions options_;
  Clock::duration interval_{0};  // air time of one character towards the station
  bool transmitting_ = false;
  bool paused_ = false;        // DC3 seen, DC1 not yet
  bool ctrlDPending_ = false;  // Ctrl-D written in transmit, the next byte decides
  std::string command_;        // receive-mode command line being read
  std::deque<char> onAir_;     // sent by a remote, waiting for its turn on the air
  TimePoint nextOnAir_{};      // when the front of onAir_ is decoded
  TimePoint lastOnAir_{};      // when the last character was decoded
  bool started_ = false;       // lastOnAir_ is meaningful
  std::string decoded_;        // decoded, not yet handed to the station

  std::string cutAtLastKeyUp_;  // what of onAir_ the last key-up dropped
};

}  // namespace vok::controller
