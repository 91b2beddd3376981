// The updater's process-wide logger: every line stamped with the local date and time.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "updater/io/io.h"

namespace updater {

class Logger {
 public:
  // Lines go to `output` from now on; before any output is set they are dropped.
  void setOutput(io::FileWriter output);
  // Writes one whole line in one write; a failed write is dropped.
  void print(std::string_view message);
  // The same, from the report of a platform fault: the faulting code may hold the lock and will
  // never let it go, so the line is written without waiting for it.
  void printAfterFault(std::string_view message);

 private:
  void write(std::string_view message);

  std::mutex lock_;
  std::optional<io::FileWriter> output_;
};

Logger& logger();

}  // namespace updater
