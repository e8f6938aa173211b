// SPDX-License-Identifier: GPL-3.0-or-later
// One request of the station's control socket, and how a packet is read into one.
//
// A request is one packet of at most kMaxRequestBytes of text: line 1 is the verb, or
// the verb, a blank and its text; an optional line 2 is "via WHERE", who asked (printable
// ASCII, at most kMaxViaChars). The verbs:
//   status        the state and whether the station is on the air
//   answer        answer a page, as SPACE in the page wait
//   chat TEXT     one line of the SysOp's chat (printable ASCII, at most kMaxChatChars;
//                 none: an empty line), sent as the console's keys of it and a CR are
//   end-chat      end the chat, as Ctrl-A in a chat
//   identify      the identification, as Ctrl-B at the idle monitor
//   off-air       the transmitter unkeyed at once, nothing sent until on-air
//   on-air        back on the air
//   end-session   the caller signed off as .EXIT does, the station back to idle
// A packet that is none of these (an unknown verb, text where none is taken, a line too
// long, a control character) is answered "error REASON" by the socket itself; the station
// sees only well-formed requests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vok {

inline constexpr std::size_t kMaxRequestBytes = 512;
inline constexpr std::size_t kMaxChatChars = 80;
inline constexpr std::size_t kMaxViaChars = 80;

enum class ControlVerb { Status, Answer, Chat, EndChat, Identify, OffAir, OnAir, EndSession };

struct ControlRequest {
  ControlVerb verb = ControlVerb::Status;
  std::string text;  // the chat line; empty for the other verbs
  std::string via;   // who asked, as the client said it; empty when it did not
  std::string peer;  // the client process as the socket saw it: "uid 1000 pid 4242"
};

// The verb as a request spells it ("end-chat").
const char* verbName(ControlVerb verb);

// The request in `packet`, or nothing with the reason in `error` (for "error REASON").
std::optional<ControlRequest> parseRequest(std::string_view packet, std::string& error);

// Where a request came from, as the session log writes it after the action:
// "via web 192.0.2.7, uid 1000 pid 4242" (without the via part when there is none).
std::string requestOrigin(const ControlRequest& request);

}  // namespace vok
