// SPDX-License-Identifier: GPL-3.0-or-later
// The whole station on its fakes, fed arbitrary air and key bytes: logons, commands,
// uploads, pages, overflowing bursts, escape keys. Nothing may crash or hang, the disk
// may only ever hold message files with legal names and the listing, and nothing ends the
// station but the exit key or an overflowed receive buffer (a burst of more than 512
// characters at once, which the fake line lets in): the disk and the line never fail
// here, so any other shutdown report would be a remote stopping an unattended station.
//
// The input is a script: bytes arrive from the air, 0xFE makes the next byte a key
// pressed instead, and 0xFF ends one burst (the next comes once the station goes quiet).
#include <cstddef>
#include <cstdint>
#include <string>

#include "messages/message_names.h"
#include "support/station_fixture.h"

namespace {

bool allowedFile(const std::string& name) {
  if (name == "dir.dat" || name == "HELP") return true;
  if (!vok::isLegalName(name)) return false;
  for (char c : name)
    if (c >= 'a' && c <= 'z') return false;  // message files are created in upper case
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vok::test;
  StationFixture f;
  f.files.files["HELP"] = "Commands: .DIR .READ .WRITE .DELETE .EXIT\r\n";
  f.st.options.maxMessageBytes = 4096;
  std::string air;
  std::string keys;
  auto burst = [&] {
    f.waiter.then([&f, air, keys] {
      f.serial.receive(air);
      for (char k : keys) f.keyboard.press(std::string(1, k));
    });
    air.clear();
    keys.clear();
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      burst();
    } else if (data[i] == 0xFE && i + 1 < size) {
      keys += static_cast<char>(data[++i]);
    } else {
      air += static_cast<char>(data[i]);
    }
  }
  burst();
  f.waiter.passLimit = 50;
  try {
    if (f.run(vok::StateId::IdleScreen) != 0 &&
        f.screen.text.find("** Error 69 in line") == std::string::npos)
      __builtin_trap();
  } catch (const ScriptEnded&) {
  }
  for (const auto& [name, content] : f.files.files)
    if (!allowedFile(name)) __builtin_trap();
  return 0;
}
