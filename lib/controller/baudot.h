// What 5-bit Baudot (ITA2) radioteletype can carry, for folding the air.
//
// How it works: ITA2 has no lower case, so letters go up; everything else it has no
// code for is dropped. The letters shift carries A-Z, space, carriage return and line
// feed; the figures shift carries the digits and - ? : ' ( ) . , / = + and the bell
// (figures J). The answer-back request (figures D) and the three figures left to
// national use (F, G, H) are dropped, so $ ! & # " ; and the rest never reach the air;
// so are all other control characters and every byte from 128 up. Nothing here fails.
#pragma once

#include <string>
#include <string_view>

namespace vok::controller {

// Whether ITA2 carries c as it stands (upper-case letters only).
inline bool baudotCarries(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view kOthers = " \r\n\a-?:'().,/=+";
  return kOthers.find(c) != std::string_view::npos;
}

// text as an ITA2 station sends and receives it: letters upper-cased, the rest dropped.
inline std::string foldBaudot(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (baudotCarries(c)) folded += c;
  }
  return folded;
}

}  // namespace vok::controller
