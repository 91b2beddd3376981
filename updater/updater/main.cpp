// The updater: opens its daily log, checks its build-time settings, then answers the self-test
// or makes one update pass.
#include "platform/error.h"
#include "platform/win32/entry.h"
#include "platform/win32/sys.h"
#include "updater/directory/directory.h"
#include "updater/io/io.h"
#include "updater/updater/log.h"
#include "updater/updater/log_line.h"
#include "updater/updater/settings.h"
#include "updater/updater/update_check.h"

#ifdef UPDATER_TEST_FAULT
#include "tests/e2e/fault/fault.h"
#endif

namespace {

int run() {
  const std::string programDir = directory::GetDirOfCurrentProcess();
  const std::string logPath =
      programDir + "\\log_" + updater::logFileDate(platform::sys::localTime()) + ".txt";
  const io::FileWriter fWriter = io::CreateWriterToFile(logPath);
  return platform::deferIgnore(
      [&] { return fWriter.Close(); },
      [&] {
        updater::logger().setOutput(fWriter);
        if (settings::Env == settings::kNoEnv) platform::panic("No env provided");
        if (settings::AppName == settings::kNoAppName || settings::AppExe == settings::kNoAppExe)
          platform::panic("No AppName or AppExe provided");
#ifdef UPDATER_TEST_FAULT
        test_fault::at("start-up");
#endif
        const std::vector<std::string> args = platform::sys::arguments();
        if (args.size() >= 2 && args[1] == "test") {
          platform::sys::writeStdout("ok");
          return 0;
        }
        updater::tryUpdate();
        return 0;
      });
}

}  // namespace

int main() {
  // Must precede run(), so that the restriction already holds for libraries loaded during the
  // pass.
  platform::sys::restrictDllSearch();
  return platform::runMain(run);
}
