/*
 * Serialises log output from all threads through one shared instance.
 */
#include "updater/updater/log.h"

#include "platform/win32/sys.h"
#include "updater/updater/log_line.h"

namespace updater {

void Logger::setOutput(io::FileWriter output) {
  std::lock_guard guard(lock_);
  output_ = std::move(output);
}

void Logger::print(std::string_view message) {
  // Taken before the time is read, so lines reach the file in the order of their stamps.
  std::lock_guard guard(lock_);
  const std::string line = formatLogLine(platform::sys::localTime(), message);
  if (output_) static_cast<void>(output_->Write(line));
}

Logger& logger() {
  static Logger instance;
  return instance;
}

}  // namespace updater
