// The programs' entry: an escaped panic or a platform fault becomes "panic: " + text on standard
// error, status 2.
#pragma once

#include <functional>

namespace platform {

// Runs `body` and returns its exit status; any failure that escapes it is reported as a panic.
int runMain(const std::function<int()>& body);

}  // namespace platform
