// The installation sequence: everything after the announcement of a new version.
#pragma once

#include <string>

#include "updater/updater/types.h"

namespace updater {

void runInstallation(const std::string& currentVersion, UpdateManager& updateManager,
                     const VersionInfo& nextVersionInfo);

}  // namespace updater
