// Stands in for one release's main executable: appends "<version> <its own path>" as a line to
// started.txt in the application root, so a test sees which version the root launcher started.
// Built windowed, as the application is (see the recorder fixture).
#include <string>

#include "platform/path.h"
#include "platform/win32/fs.h"
#include "platform/win32/sys.h"

#ifndef CYCLE_VERSION
#error CYCLE_VERSION must be defined
#endif

int main() {
  namespace fs = platform::fs;
  const std::string self = platform::sys::executablePath();
  const std::string root = platform::path::dir(platform::path::dir(self));
  const fs::OpenMode mode{.read = true, .append = true, .disposition = fs::Disposition::CreateOrOpen};
  platform::Result<fs::File> log = fs::open(root + "\\started.txt", mode);
  if (!log) return 1;
  const bool written = !log->write(CYCLE_VERSION " " + self + "\n").error;
  return log->close() && written ? 0 : 1;
}
