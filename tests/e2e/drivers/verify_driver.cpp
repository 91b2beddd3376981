// Runs the package verification for the end-to-end tests:
//   verify_driver verify <package> <version> [<package> <version>...]
//   verify_driver testapp <program> <argument> <expected output> <limit in ms>
// Prints "verified" or the failure's text for each package (NUL between them, since a text may
// hold any other byte), or for the one run. Several packages in one run share the cost of
// starting the driver and the signature check under Wine.
// The driver is signed like a release updater, so its own file is the reference signer.
#include <chrono>
#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/win32/entry.h"
#include "platform/win32/sys.h"
#include "updater/updater/verify.h"

namespace {

std::string outcome(const std::function<void()>& check) {
  try {
    check();
  } catch (const platform::Panic& p) {
    return p.text();
  }
  return "verified";
}

}  // namespace

int main() {
  return platform::runMain([] {
    const std::vector<std::string> args = platform::sys::arguments();
    if (args.size() >= 4 && args.size() % 2 == 0 && args[1] == "verify") {
      std::string out;
      for (std::size_t i = 2; i < args.size(); i += 2) {
        if (i > 2) out += '\0';
        out += outcome([&] {
          updater::CheckedPrograms checked;
          platform::deferClose(
              [&] { return checked.close(); },
              [&] {
                updater::verifyUpdate(
                    args[i], updater::VersionInfo{"http://127.0.0.1:1/unused.zip", args[i + 1]}, checked);
              });
        });
      }
      platform::sys::writeStdout(out);
      return 0;
    }
    if (args.size() == 6 && args[1] == "testapp") {
      platform::sys::writeStdout(outcome([&] {
        updater::testApp(args[2], args[3], args[4], std::chrono::milliseconds(std::stoi(args[5])));
      }));
      return 0;
    }
    platform::sys::writeStderr(
        "usage: verify_driver verify PACKAGE VERSION... | testapp PROGRAM ARG EXPECTED MS\n");
    return 2;
  });
}
