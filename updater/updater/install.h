// The installation sequence: everything after the announcement of a new version.
#pragma once

#include <string>

#include "updater/updater/types.h"
#include "updater/updater/verify.h"

namespace updater {

// Panics, naming the file, unless each checked program holds in `appDirectory`, through the path
// the later steps use, the very bytes that were checked, and no program that the checks found
// absent is there.
void requireCheckedPrograms(const std::string& appDirectory, CheckedPrograms& checked);

void runInstallation(const std::string& currentVersion, UpdateManager& updateManager,
                     const VersionInfo& nextVersionInfo);

}  // namespace updater
