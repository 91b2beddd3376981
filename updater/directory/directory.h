// The running program's directory; emptying and creating directories.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

// <windows.h> defines these names as macros; tests include both.
#undef RemoveDirectory
#undef CreateDirectory

namespace directory {

// The absolute, cleaned directory of the program's first command-line word. Panics when the
// command line has no word or the absolute form fails.
std::string GetDirOfCurrentProcess();

// Empties `dir` and keeps it; stops at the first entry that cannot be removed.
platform::Result<void> RemoveDirectory(const std::string& dir);

// Creates `dir` and its missing parents. `mode` has no effect on Windows.
platform::Result<void> CreateDirectory(const std::string& dir, std::uint32_t mode);

}  // namespace directory
