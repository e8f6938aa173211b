// SPDX-License-Identifier: GPL-3.0-or-later
// The files the pages load from /static/: the style sheet and the script, kept as files
// under tools/web/static/ and built into the program (cmake/embed.cmake), so it serves
// them without a disk and always the ones it was built with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vok::web {

struct EmbeddedFile {
  const char* name;  // its path under static/, e.g. "app.js"
  const unsigned char* bytes;
  std::size_t size;
};

// Every file under static/, sorted by name.
extern const std::vector<EmbeddedFile> kEmbeddedFiles;

struct StaticFile {
  std::string_view bytes;
  const char* contentType;
};

// The file `name` (a path under static/), or a null contentType when there is none.
StaticFile staticFile(const std::string& name);

}  // namespace vok::web
