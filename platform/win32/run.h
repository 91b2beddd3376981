// Running a program to its end while collecting what it writes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::run {

struct Outcome {
  std::string out;             // standard output, whole
  std::string err;             // standard error, kept apart
  std::optional<Error> error;  // the start failure, "exit status N", or the time-out
};

// Starts `program` from exactly that path (no search) with `args`, the command line quoted by
// cmdline::join, the null device as standard input, the environment and working directory
// inherited. Both output streams are drained while it runs.
// A run that has not ended, its output included, within `limit` is ended and fails; a program
// that it started and that keeps the output open is not waited for beyond the limit.
Outcome collect(std::string_view program, const std::vector<std::string>& args,
                std::chrono::milliseconds limit);

}  // namespace platform::run
