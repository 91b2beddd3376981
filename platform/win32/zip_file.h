// ZIP archives read from a file.
#pragma once

#include <string_view>

#include "platform/error.h"
#include "platform/zip.h"

namespace platform::zip {

// Opens the archive at `path` for reading; a failed open gives the file system's error.
Result<Reader> openFile(std::string_view path);

}  // namespace platform::zip
