// Removal of the installed versions that the pass no longer needs.
#pragma once

#include <string>

namespace updater {

// Deletes every directory beside `curVersionDir` that holds the marker "zv_versioninfo.txt",
// except the current and the new version directories (compared cleaned, ignoring letter case).
// Panics when the root cannot be listed or an old version cannot be removed completely; that
// version keeps its marker and the later entries are left alone.
void removeOldVersions(const std::string& curVersionDir, const std::string& NextVersionDir);

}  // namespace updater
