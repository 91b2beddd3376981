// Flags that make Windows start the new version's programs as administrator.
#pragma once

#include <string>

#include "platform/error.h"

namespace updater {

// Flags the executable at `path` (the full path, used as given) to run as administrator in the
// machine-wide compatibility layers; the key must exist already.
platform::Result<void> setRights(const std::string& path);

// Flags the new version's "updater.exe" and "fendrolix.exe"; failures are dropped.
void setRightsForVersion(const std::string& appDirectory);

}  // namespace updater
