#include "updater/updater/log_line.h"

#include <cstdio>

namespace updater {

std::string logFileDate(const platform::sys::LocalTime& t) {
  char buf[32];
  // 5 March 2024 gives "05_03_2024".
  std::snprintf(buf, sizeof buf, "%02d_%02d_%04d", t.day, t.month, t.year);
  return buf;
}

namespace {

// A control character inside a message would end its line early (a line feed, a carriage
// return) or hide what the line says, so that a text from a package or a server could forge
// lines of its own. Each is written as an escape.
void appendEscaped(std::string& line, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case '\t': line += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escape[5];
          std::snprintf(escape, sizeof escape, "\\x%02x", c);
          line += escape;
        } else {
          line += ch;
        }
    }
  }
}

}  // namespace

std::string formatLogLine(const platform::sys::LocalTime& t, std::string_view message) {
  char prefix[48];
  std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string line = prefix;
  if (message.ends_with('\n')) message.remove_suffix(1);  // the line's own end
  appendEscaped(line, message);
  line += '\n';
  return line;
}

}  // namespace updater
