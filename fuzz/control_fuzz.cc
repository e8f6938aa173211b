// SPDX-License-Identifier: GPL-3.0-or-later
// The control socket's request parser fed arbitrary packets: a local client may send
// anything. Nothing may crash or read out of bounds; what it takes is within the limits
// it gives (printable ASCII, the lengths), and the client library's packet of what it
// took is taken the same again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/control_client.h"
#include "control/control_request.h"

namespace {

bool printable(const std::string& text) {
  for (const char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string packet(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto request = vok::parseRequest(packet, error);
  if (!request) {
    if (error.empty() || error.size() > 200 || !printable(error)) __builtin_trap();
    return 0;
  }
  if (!printable(request->text) || request->text.size() > vok::kMaxChatChars) __builtin_trap();
  if (!printable(request->via) || request->via.size() > vok::kMaxViaChars) __builtin_trap();
  if (request->verb != vok::ControlVerb::Chat && !request->text.empty()) __builtin_trap();
  const std::string again =
      vok::client::requestPacket(vok::verbName(request->verb), request->text, request->via);
  std::string againError;
  const auto back = vok::parseRequest(again, againError);
  if (!back || back->verb != request->verb || back->text != request->text ||
      back->via != request->via)
    __builtin_trap();
  return 0;
}
