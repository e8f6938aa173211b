// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/program.h"

#include <cerrno>
#include <cstdlib>

namespace vok::controller {

double number(const std::string& option, const std::string& text, double low, double high,
              const std::string& wanted) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // The end-pointer test refuses trailing text such as "6x", errno refuses a value out of double's
  // range, and the negated range test also refuses NaN, whose comparisons are both false.
  if (text.empty() || *end != '\0' || errno != 0 || !(value >= low && value <= high)) {
    throw BadOption(option + " wants " + wanted + ", not \"" + text + "\"");
  }
  return value;
}

}  // namespace vok::controller
