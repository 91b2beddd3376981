// Prints the 8.3 short form of a path, as the system gives it: `shortpath <path>`.
#include <string>
#include <vector>

#include "platform/win32/sys.h"
#include "platform/win32/win.h"

int main() {
  const std::vector<std::string> args = platform::sys::arguments();
  if (args.size() != 2) return 100;
  wchar_t buf[4096];
  const DWORD n = GetShortPathNameW(platform::win32::wide(args[1]).c_str(), buf, 4096);
  if (n == 0 || n >= 4096) return 1;
  static_cast<void>(platform::sys::writeStdout(platform::win32::narrow(std::wstring_view(buf, n))));
  return 0;
}
