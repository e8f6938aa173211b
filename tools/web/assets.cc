// SPDX-License-Identifier: GPL-3.0-or-later
#include "assets.h"

namespace vok::web {
namespace {

// Finds a file built into the program by its exact name and pairs its bytes with a content type.
// The type comes from the text after the last dot, matched in lower case only.
const char* contentTypeOf(std::string_view name) {
  const auto dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "js") return "text/javascript; charset=utf-8";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  return "application/octet-stream";
}

}  // namespace

StaticFile staticFile(const std::string& name) {
  for (const EmbeddedFile& f : kEmbeddedFiles)
    if (name == f.name)
      return {std::string_view(reinterpret_cast<const char*>(f.bytes), f.size),
              contentTypeOf(name)};
  // An embedded file may be empty, so the null type marks the miss.
  return {{}, nullptr};
}

}  // namespace vok::web
