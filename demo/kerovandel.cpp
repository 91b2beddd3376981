// The demonstration's application: says which version it is by appending a line to
// started.txt in the application root (it runs with the null device as its standard streams).
#include <string>

#include "platform/path.h"
#include "platform/win32/fs.h"
#include "platform/win32/sys.h"

#ifndef DEMO_VERSION
#error DEMO_VERSION must be defined
#endif

int main() {
  namespace fs = platform::fs;
  const std::vector<std::string> args = platform::sys::arguments();
  std::string line = "Kerovandel " DEMO_VERSION " started from " + platform::sys::executablePath();
  if (args.size() > 1 && !args[1].empty()) line += " with " + args[1];
  line += "\n";
  const std::string root = platform::path::dir(platform::path::dir(platform::sys::executablePath()));
  fs::OpenMode mode{.read = true, .append = true, .disposition = fs::Disposition::CreateOrOpen};
  if (auto f = fs::open(root + "\\started.txt", mode)) static_cast<void>(f->write(line));
  return 0;
}
