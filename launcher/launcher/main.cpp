// The launcher: answers the self-test, or starts the main executable of the version it was
// built for, passing an uninstall request through and waiting for it.
#include <string>
#include <vector>

#include "launcher/launcher/settings.h"
#include "platform/error.h"
#include "platform/win32/entry.h"
#include "platform/win32/process.h"
#include "platform/win32/sys.h"
#include "updater/directory/directory.h"

namespace {

constexpr std::string_view kUninstallFlag = "--uninstallApplication";

int launch() {
  if (settings::AppName == settings::kNoAppName) platform::panic("No AppName or Version provided");
  if (settings::Version == settings::kNoVersion) platform::panic("No AppName or Version provided");

  const std::vector<std::string> args = platform::sys::arguments();
  if (args.size() > 1 && args[1] == "test") {
    static_cast<void>(platform::sys::writeStdout("ok"));
    return 0;
  }

  const bool isUninstall = args.size() > 1 && args[1] == kUninstallFlag;
  const std::string uninstallArg = isUninstall ? args[1] : std::string();

  const std::string appPath = directory::GetDirOfCurrentProcess() + "\\" + std::string(settings::Version) +
                              "\\" + std::string(settings::AppName) + ".exe";
  platform::process::Process app = platform::must(platform::process::start(appPath, {uninstallArg}));
  // The uninstaller's own outcome is not ours to report; the caller only needs it finished.
  if (isUninstall) static_cast<void>(app.wait());
  return 0;
}

}  // namespace

int main() {
  platform::sys::restrictDllSearch();
  return platform::runMain(launch);
}
