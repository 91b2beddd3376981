/*
 * Reads the version from the folder name: a program in "C:\App\1.2.0" is "1.2.0".
 */
#include "updater/version/version.h"

#include "platform/path.h"
#include "updater/directory/directory.h"

namespace version {

std::string VersionManager::GetCurrentVersion() const {
  return platform::path::lastBackslashPiece(directory::GetDirOfCurrentProcess());
}

}  // namespace version
