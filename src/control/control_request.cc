// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/control_request.h"

#include <array>

namespace vok {

namespace {

struct VerbEntry {
  ControlVerb verb;
  const char* name;
  bool takesText;
};

// Both parseRequest and verbName search this table, so a verb without an entry is refused as
// unknown and is named "?".
constexpr std::array<VerbEntry, 8> kVerbs{{
    {ControlVerb::Status, "status", false},
    {ControlVerb::Answer, "answer", false},
    {ControlVerb::Chat, "chat", true},
    {ControlVerb::EndChat, "end-chat", false},
    {ControlVerb::Identify, "identify", false},
    {ControlVerb::OffAir, "off-air", false},
    {ControlVerb::OnAir, "on-air", false},
    {ControlVerb::EndSession, "end-session", false},
}};

bool printableAscii(std::string_view text) {
  for (const char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// The first character of `text` that is not printable ASCII, for the reason.
std::string firstBad(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e) {
      static const char kHex[] = "0123456789abcdef";
      return std::string("byte 0x") + kHex[u >> 4] + kHex[u & 15];
    }
  }
  return {};
}

}  // namespace

const char* verbName(ControlVerb verb) {
  for (const VerbEntry& e : kVerbs)
    if (e.verb == verb) return e.name;
  return "?";
}

// On success error is left as it was, so the result tells whether the packet was good. The peer
// stays empty here, since the packet does not carry it; the socket fills it in.
std::optional<ControlRequest> parseRequest(std::string_view packet, std::string& error) {
  if (packet.size() > kMaxRequestBytes) {
    error = "the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes";
    return std::nullopt;
  }
  // A line end after the last line is no line of its own.
  if (packet.ends_with("\r\n"))
    packet.remove_suffix(2);
  else if (packet.ends_with("\n"))
    packet.remove_suffix(1);
  std::string_view first = packet;
  std::string_view second;
  // Tells an empty second line from none at all: "status" followed by two line feeds still has an
  // empty second line, which is refused further down.
  bool hasSecond = false;
  if (const auto nl = packet.find('\n'); nl != std::string_view::npos) {
    first = packet.substr(0, nl);
    second = packet.substr(nl + 1);
    hasSecond = true;
  }
  if (first.ends_with("\r")) first.remove_suffix(1);
  // The final line end is already gone, so a line feed here means a third line.
  if (second.find('\n') != std::string_view::npos) {
    error = "a request has at most two lines: the request and \"via WHERE\"";
    return std::nullopt;
  }
  if (second.ends_with("\r")) second.remove_suffix(1);

  const auto blank = first.find(' ');
  // Without a blank, the count is npos and the word is the whole line. Only the first blank
  // divides, so "chat hello there" gives the text "hello there", and a second blank in a row
  // belongs to the text.
  const std::string_view word = first.substr(0, blank);
  const std::string_view text =
      blank == std::string_view::npos ? std::string_view() : first.substr(blank + 1);
  if (word.empty()) {
    error = "no request: the first line is empty";
    return std::nullopt;
  }
  const VerbEntry* entry = nullptr;
  for (const VerbEntry& e : kVerbs)
    if (word == e.name) entry = &e;
  if (entry == nullptr) {
    // The word goes back to the client in the reply, so unprintable bytes are not repeated and at
    // most 40 characters are.
    const std::string shown = printableAscii(word) ? std::string(word) : "(unprintable)";
    error = "unknown request \"" + shown.substr(0, 40) + "\"";
    return std::nullopt;
  }
  ControlRequest request;
  request.verb = entry->verb;
  // The blank alone is enough to refuse: "status " with nothing after it fails too.
  if (!entry->takesText && blank != std::string_view::npos) {
    error = std::string(entry->name) + " takes no text";
    return std::nullopt;
  }
  if (entry->takesText) {
    if (!printableAscii(text)) {
      error = "the chat line holds " + firstBad(text) + ": only printable ASCII is sent";
      return std::nullopt;
    }
    if (text.size() > kMaxChatChars) {
      error = "the chat line has " + std::to_string(text.size()) + " characters; at most " +
              std::to_string(kMaxChatChars);
      return std::nullopt;
    }
    request.text = std::string(text);
  }
  if (hasSecond) {
    // "via " with nothing after it is accepted and leaves via empty, which requestOrigin treats as
    // no via at all.
    if (!second.starts_with("via ")) {
      error = "the second line is not \"via WHERE\"";
      return std::nullopt;
    }
    const std::string_view via = second.substr(4);
    if (!printableAscii(via) || via.size() > kMaxViaChars) {
      error =
          "\"via\" is printable ASCII of at most " + std::to_string(kMaxViaChars) + " characters";
      return std::nullopt;
    }
    request.via = std::string(via);
  }
  return request;
}

std::string requestOrigin(const ControlRequest& request) {
  std::string origin = request.via.empty() ? std::string() : "via " + request.via;
  // The comma is added only when a via part stands before the peer.
  if (!request.peer.empty()) origin += (origin.empty() ? "" : ", ") + request.peer;
  return origin;
}

}  // namespace vok
