// The package verification: unpack into the scratch folder, check signatures, run self-tests.
#pragma once

#include <chrono>
#include <string>

#include "updater/updater/types.h"

namespace updater {

// A self-test that has not ended by then is ended and fails.
inline constexpr std::chrono::milliseconds kSelfTestLimit{60'000};

// Returns when the package passed every check; panics otherwise.
void verifyUpdate(const std::string& archivePath, VersionInfo versionInfo);

// Runs `appPath` with the one argument `appFlag`; panics unless it ends with status 0 and
// its whole standard output is `expectedOutput`.
void testApp(const std::string& appPath, const std::string& appFlag, const std::string& expectedOutput,
             std::chrono::milliseconds limit = kSelfTestLimit);

}  // namespace updater
