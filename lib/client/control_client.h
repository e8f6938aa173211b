// SPDX-License-Identifier: GPL-3.0-or-later
// The client's side of the station's control socket, for vok232ctl and vok232-web.
//
// How it works: the station listens on a Unix-domain SOCK_SEQPACKET socket of its own
// (its --control setting), owner-only. A client connects, sends one request as one
// packet and reads one packet back, the reply; then it closes. The request is UTF-8 text
// of at most kMaxRequestBytes: line 1 is the verb, or the verb, a blank and its text;
// line 2, when the client says who asked, is "via WHERE". The reply is one of
//   ok | ok KEY=VALUE ...    done (status: "ok state=idle air=on")
//   refused REASON           a valid request that does not apply now
//   error REASON             a malformed or unknown request
// The station answers when it takes the request, at its waits and between the characters
// of a paced reply; a client waits up to kDefaultTimeout for it.
//
// Failures: request() throws ControlError with a message that names the socket and says
// what went wrong (no such socket, no station listening, not allowed, no answer in time,
// closed without an answer, a request too long or with a line break in it). A reply,
// "refused" and "error" included, is returned, never thrown.
#pragma once

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>

namespace vok::client {

// The longest request packet, in bytes, and the longest texts in it, in characters.
inline constexpr std::size_t kMaxRequestBytes = 512;
inline constexpr std::size_t kMaxChatChars = 80;
inline constexpr std::size_t kMaxViaChars = 80;
// How long a client waits for the station to take its request.
inline constexpr std::chrono::milliseconds kDefaultTimeout{10000};

class ControlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The request packet: "VERB" or "VERB TEXT", then "\nvia WHERE" when `via` is not empty.
// Throws ControlError when the verb is empty or holds a blank, when the verb, the text or
// `via` holds a line break, or when the packet would be longer than kMaxRequestBytes.
// (What the station itself refuses, e.g. a chat line too long, it answers with "error".)
std::string requestPacket(const std::string& verb, const std::string& text, const std::string& via);

// Sends one request to the station's control socket at `socketPath` and returns its
// reply as the station sent it. Throws ControlError as above.
std::string request(const std::string& socketPath, const std::string& verb,
                    const std::string& text = "", const std::string& via = "",
                    std::chrono::milliseconds timeout = kDefaultTimeout);

// What a reply says: its first word.
enum class ReplyKind { Ok, Refused, Error };
// The kind of `reply`; anything that is neither "ok" nor "refused" counts as an error.
ReplyKind replyKind(const std::string& reply);
// The KEY=VALUE words of an ok reply ("ok state=idle air=on": state and air).
std::map<std::string, std::string> replyFields(const std::string& reply);
// The words after "refused" or "error" (empty for "ok").
std::string replyReason(const std::string& reply);

}  // namespace vok::client
