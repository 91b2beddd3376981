// Runs the package verification for the end-to-end tests:
//   verify_driver verify <package> <version>
//   verify_driver testapp <program> <argument> <expected output> <limit in ms>
// Prints "verified" and ends with status 0, or prints the failure's text and ends with status 1.
// The driver is signed like a release updater, so its own file is the reference signer.
#include <chrono>
#include <string>

#include "platform/error.h"
#include "platform/win32/entry.h"
#include "platform/win32/sys.h"
#include "updater/updater/verify.h"

int main() {
  return platform::runMain([] {
    const std::vector<std::string> args = platform::sys::arguments();
    try {
      if (args.size() == 4 && args[1] == "verify") {
        updater::verifyUpdate(args[2], updater::VersionInfo{"http://127.0.0.1:1/unused.zip", args[3]});
      } else if (args.size() == 6 && args[1] == "testapp") {
        updater::testApp(args[2], args[3], args[4], std::chrono::milliseconds(std::stoi(args[5])));
      } else {
        platform::sys::writeStderr(
            "usage: verify_driver verify PACKAGE VERSION | testapp PROGRAM ARG EXPECTED MS\n");
        return 2;
      }
    } catch (const platform::Panic& p) {
      platform::sys::writeStdout(p.text());
      return 1;
    }
    platform::sys::writeStdout("verified");
    return 0;
  });
}
