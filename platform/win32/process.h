// Starting a program as a process of its own, with the null device as its standard streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::process {

// The file that starting `path` runs: `path` itself when it names a file, otherwise the first of
// `path` + extension, for the executable extensions in PATHEXT order, that does. Directories
// count as missing. Fails with "start <path>: file does not exist" when nothing is found.
Result<std::string> findProgram(std::string_view path);

// A started process; the handle is closed when the object goes.
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // Blocks until the process has ended.
  Result<void> wait();

 private:
  friend Result<Process> start(const std::string& path, const std::vector<std::string>& args);
  void* handle_ = nullptr;  // HANDLE
};

// Starts the program found for `path` with the command line `path` followed by `args`, each
// word quoted by the standard rules. The process gets "NUL" as its standard input, output and
// error, and the caller's environment and working directory. The caller's own standard handles
// are made non-inheritable first, so the child never holds a starter's pipes open.
Result<Process> start(const std::string& path, const std::vector<std::string>& args);

}  // namespace platform::process
