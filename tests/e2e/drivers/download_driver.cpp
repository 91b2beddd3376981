// Runs the package download for the end-to-end tests and the benchmark:
//   download_driver URL VERSION DOWNLOAD_DIRECTORY
// Prints the package file's path and ends with status 0, or prints the panic's text and ends with
// status 1. Standard error gets the process's peak working set: "peak working set: N" (bytes).
#include <string>

#include "platform/error.h"
#include "platform/win32/entry.h"
#include "platform/win32/sys.h"
#include "platform/win32/win.h"  // before <psapi.h>, which needs <windows.h>
#include "updater/updater/types.h"
// clang-format off
#include <psapi.h>
// clang-format on

namespace {

void reportPeakMemory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return;
  platform::sys::writeStderr("peak working set: " + std::to_string(counters.PeakWorkingSetSize) + "\n");
}

}  // namespace

int main() {
  return platform::runMain([] {
    const std::vector<std::string> args = platform::sys::arguments();
    if (args.size() != 4) {
      platform::sys::writeStderr("usage: download_driver URL VERSION DOWNLOAD_DIRECTORY\n");
      return 2;
    }
    updater::UpdateManager manager{"", args[3]};
    int status = 0;
    try {
      platform::sys::writeStdout(manager.DownloadUpdate(updater::VersionInfo{args[1], args[2]}));
    } catch (const platform::Panic& p) {
      platform::sys::writeStdout(p.text());
      status = 1;
    }
    reportPeakMemory();
    return status;
  });
}
