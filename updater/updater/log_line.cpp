/*
 * Formats the log's dates and lines from a given local time, without reading the clock itself.
 */
#include "updater/updater/log_line.h"

#include <cstdio>

namespace updater {

std::string logFileDate(const platform::sys::LocalTime& t) {
  char buf[32];
  // 5 March 2024 gives "05_03_2024".
  std::snprintf(buf, sizeof buf, "%02d_%02d_%04d", t.day, t.month, t.year);
  return buf;
}

std::string formatLogLine(const platform::sys::LocalTime& t, std::string_view message) {
  char prefix[48];
  std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string line = prefix;
  line += message;
  // An empty message still gives a full line, as the prefix ends in a blank.
  if (!line.ends_with('\n')) line += '\n';
  return line;
}

}  // namespace updater
