/*
 * Clears the download folder after an installation, ignoring both results because the new version
 * is already in place.
 */
#include "updater/updater/cleanup.h"

#include "platform/path.h"
#include "platform/win32/fs.h"
#include "updater/directory/directory.h"

namespace updater {

void cleanTemporaryFiles(const std::string& archivePath, VersionInfo versionInfo) {
  // For "C:\T\version1.2.zip" and version 1.2 this is "C:\T\version_1.2_files".
  const std::string scratch =
      platform::path::dir(archivePath) + "\\version_" + versionInfo.Version + "_files";
  static_cast<void>(directory::RemoveDirectory(scratch));
  static_cast<void>(platform::fs::removeAll(archivePath));
}

}  // namespace updater
