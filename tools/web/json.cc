// SPDX-License-Identifier: GPL-3.0-or-later
#include "json.h"

#include <cstdlib>

namespace vok::web {
namespace {

// Reads JSON by recursive descent: one cursor moves forward over the text, and each method
// consumes what it recognises and returns false on bad input. A false passes straight up and ends
// the whole parse, so no method restores the cursor or clears a half-filled value. The depth limit
// bounds the recursion, and so the stack, whatever the input.
constexpr int kMaxDepth = 32;

// Holds only a view, so the text must outlive the parser. The cursor never passes the end of the
// text, which substr relies on, and it is not reset, so a parser reads one document.
class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  std::optional<Value> document() {
    Value v;
    if (!value(v, 0)) return std::nullopt;
    space();
    if (i_ != t_.size()) return std::nullopt;
    return v;
  }

 private:
  void space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
      ++i_;
  }

  // A failed match leaves the cursor in place, so the caller can try another word.
  bool literal(std::string_view word) {
    if (t_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Expects a newly made Value: null and false rely on its defaults. The outermost value has depth
  // 0, so one at depth 32 is read and one at 33 is refused.
  bool value(Value& v, int depth) {
    if (depth > kMaxDepth) return false;
    space();
    if (i_ >= t_.size()) return false;
    const char c = t_[i_];
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v.kind = Value::Kind::String;
      return string(v.text);
    }
    if (literal("true")) {
      v.kind = Value::Kind::Bool;
      v.boolean = true;
      return true;
    }
    if (literal("false")) {
      v.kind = Value::Kind::Bool;
      return true;
    }
    if (literal("null")) return true;
    return number(v);
  }

  // Gathers every character that could belong to a number and lets strtod judge the run: for "1-2"
  // it stops after the 1, short of the end, and the value is refused. An unknown word also lands
  // here and fails for want of digits.
  bool number(Value& v) {
    const std::size_t start = i_;
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    bool digits = false;
    while (i_ < t_.size() && ((t_[i_] >= '0' && t_[i_] <= '9') || t_[i_] == '.' || t_[i_] == 'e' ||
                              t_[i_] == 'E' || t_[i_] == '+' || t_[i_] == '-')) {
      digits = digits || (t_[i_] >= '0' && t_[i_] <= '9');
      ++i_;
    }
    if (!digits) return false;
    // strtod needs a terminating null, which a view does not promise, hence the copy.
    const std::string text(t_.substr(start, i_ - start));
    char* end = nullptr;
    v.kind = Value::Kind::Number;
    v.number = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
  }

  // The caller has ruled out lone surrogates. For example, 0x20AC takes the three-byte branch and
  // gives E2 82 AC.
  static void utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool hex4(unsigned& cp) {
    if (i_ + 4 > t_.size()) return false;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = t_[i_++];
      cp <<= 4;
      if (h >= '0' && h <= '9')
        cp |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        cp |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        cp |= static_cast<unsigned>(h - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // Must be called with the cursor on the opening quote, which it skips unchecked.
  bool string(std::string& out) {
    ++i_;  // the opening quote
    while (i_ < t_.size()) {
      const char c = t_[i_++];
      if (c == '"') return true;
      // Without the cast, UTF-8 bytes would be negative where char is signed and be refused as
      // control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= t_.size()) return false;
      const char e = t_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return false;
          }
          utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool array(Value& v, int depth) {
    v.kind = Value::Kind::Array;
    ++i_;
    space();
    if (i_ < t_.size() && t_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      Value item;
      // After a comma a value must follow, so "[1,]" fails here on the bracket.
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      space();
      if (i_ >= t_.size()) return false;
      if (t_[i_] == ']') {
        ++i_;
        return true;
      }
      if (t_[i_++] != ',') return false;
    }
  }

  bool object(Value& v, int depth) {
    v.kind = Value::Kind::Object;
    ++i_;
    space();
    if (i_ < t_.size() && t_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      space();
      std::string key;
      if (i_ >= t_.size() || t_[i_] != '"' || !string(key)) return false;
      space();
      if (i_ >= t_.size() || t_[i_++] != ':') return false;
      Value item;
      if (!value(item, depth + 1)) return false;
      // A repeated key overwrites the earlier one: {"a":1,"a":2} keeps 2.
      v.fields[key] = std::move(item);
      space();
      if (i_ >= t_.size()) return false;
      if (t_[i_] == '}') {
        ++i_;
        return true;
      }
      if (t_[i_++] != ',') return false;
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

}  // namespace

// The pointer leads into this Value's own map, so it is good only while this Value lives and the
// field stays.
const Value* Value::get(const std::string& key) const {
  if (kind != Kind::Object) return nullptr;
  const auto it = fields.find(key);
  return it == fields.end() ? nullptr : &it->second;
}

std::string Value::str(const std::string& key, const std::string& fallback) const {
  const Value* v = get(key);
  return v != nullptr && v->kind == Kind::String ? v->text : fallback;
}

std::optional<Value> parseJson(std::string_view text) { return Parser(text).document(); }

}  // namespace vok::web
