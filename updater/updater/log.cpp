#include "updater/updater/log.h"

#include "platform/win32/sys.h"
#include "updater/updater/log_line.h"

namespace updater {

void Logger::setOutput(io::FileWriter output) {
  std::lock_guard guard(lock_);
  output_ = std::move(output);
}

void Logger::print(std::string_view message) {
  std::lock_guard guard(lock_);
  write(message);
}

void Logger::printAfterFault(std::string_view message) {
  std::unique_lock guard(lock_, std::try_to_lock);
  write(message);
}

void Logger::write(std::string_view message) {
  const std::string line = formatLogLine(platform::sys::localTime(), message);
  if (output_) static_cast<void>(output_->Write(line));
}

Logger& logger() {
  static Logger instance;
  return instance;
}

}  // namespace updater
