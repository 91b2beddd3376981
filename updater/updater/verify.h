// The package verification: unpack into the scratch folder, check signatures, run self-tests.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/win32/fs.h"
#include "updater/updater/types.h"

namespace updater {

// A self-test that has not ended by then is ended and fails.
inline constexpr std::chrono::milliseconds kSelfTestLimit{60'000};

// The programs whose signatures were checked, as found in the scratch folder: each file held open
// from its check on, against writing and deletion, until `close`.
struct CheckedPrograms {
  std::vector<std::string> names;  // "updater.exe", "launcher.exe", ...
  std::vector<platform::fs::File> files;
  std::vector<std::string> absent;  // looked for and not in the package: "fendrolix.exe"
  platform::Result<void> close();  // every file; the first failure
};

// Returns when the package passed every check; panics otherwise. `checked` receives the checked
// programs, also when a later check fails; the caller closes them.
void verifyUpdate(const std::string& archivePath, VersionInfo versionInfo, CheckedPrograms& checked);

// Runs `appPath` with the one argument `appFlag`; panics unless it ends with status 0 and
// its whole standard output is `expectedOutput`.
void testApp(const std::string& appPath, const std::string& appFlag, const std::string& expectedOutput,
             std::chrono::milliseconds limit = kSelfTestLimit);

}  // namespace updater
