// Copying and testing files.
#pragma once

#include <string>

#include "platform/error.h"

namespace file {

// Copies the bytes of `source` over `dst` (created or truncated) and makes `dst` read-only
// exactly when `source` is. Panics when either file cannot be closed.
platform::Result<void> Copy(const std::string& source, const std::string& dst);

// True when the path can be examined, whatever it names.
bool Exists(const std::string& fileOrDir);

}  // namespace file
