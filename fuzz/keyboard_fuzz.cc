// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's sequence parser fed arbitrary terminal bytes, with the escape wait
// running out at arbitrary points. Every key it gives is one byte, or NUL and a scan
// code; nothing is held without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/posix/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vok::KeySequenceParser parser;
  std::size_t fed = 0;
  std::size_t keys = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // 0xFF 0xFF: the terminal went quiet here, long enough for the escape wait to end.
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFF) {
      ++i;
      if (parser.midSequence()) parser.cutShort();
      continue;
    }
    parser.feed(data[i]);
    ++fed;
    while (parser.hasKey()) {
      const std::string key = parser.takeKey();
      ++keys;
      if (key.empty() || key.size() > 2) __builtin_trap();
      if (key.size() == 2 && key[0] != '\0') __builtin_trap();
    }
  }
  parser.cutShort();
  while (parser.hasKey()) {
    const std::string key = parser.takeKey();
    ++keys;
    if (key.empty() || key.size() > 2) __builtin_trap();
  }
  if (keys > fed) __builtin_trap();  // a key is made of at least one byte
  return 0;
}
