// Keeps a file open, as a program using it would: `holder <path> [write] [delete]` opens the file
// for reading, sharing reading (and writing, deletion, as the words say), prints "held" and keeps
// it open until its standard input ends.
#include <string>
#include <vector>

#include "platform/win32/fs.h"
#include "platform/win32/sys.h"
#include "platform/win32/win.h"

int main() {
  namespace fs = platform::fs;
  const std::vector<std::string> args = platform::sys::arguments();
  if (args.size() < 2) return 100;
  fs::OpenMode mode;
  mode.read = true;
  mode.share = fs::kShareRead;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "write") mode.share |= fs::kShareWrite;
    if (args[i] == "delete") mode.share |= fs::kShareDelete;
  }
  platform::Result<fs::File> file = fs::open(args[1], mode);
  if (!file) {
    static_cast<void>(platform::sys::writeStdout("failed: " + file.error().message() + "\n"));
    return 1;
  }
  static_cast<void>(platform::sys::writeStdout("held\n"));
  char byte;
  DWORD n = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &n, nullptr) && n == 1) {
  }
  return file->close() ? 0 : 1;
}
