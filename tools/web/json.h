// SPDX-License-Identifier: GPL-3.0-or-later
// A small JSON reader for the records the station and the sound-card controller publish.
//
// parseJson reads one JSON text into a Value; it returns std::nullopt for anything that
// is not well-formed JSON (trailing bytes included), never throws for bad input. Numbers
// are doubles; strings are UTF-8 (\u escapes, surrogate pairs included, are decoded).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok::web {

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Value> items;
  std::map<std::string, Value> fields;

  // The field `key` of an object, or null when there is none or this is no object.
  const Value* get(const std::string& key) const;
  // The field as text, or `fallback` when it is missing or no string.
  std::string str(const std::string& key, const std::string& fallback = "") const;
};

std::optional<Value> parseJson(std::string_view text);

}  // namespace vok::web
