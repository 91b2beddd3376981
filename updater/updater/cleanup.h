// Removal of what the download and the verification left in the download folder.
#pragma once

#include <string>

#include "updater/updater/types.h"

namespace updater {

// Empties the scratch folder beside the package file and removes the package file; failures
// are dropped, but a panic raised while emptying the scratch folder is not caught.
void cleanTemporaryFiles(const std::string& archivePath, VersionInfo versionInfo);

}  // namespace updater
