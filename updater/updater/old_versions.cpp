#include "updater/updater/old_versions.h"

#include <vector>

#include "platform/path.h"
#include "platform/text.h"
#include "platform/win32/fs.h"
#include "updater/file/file.h"
#include "updater/updater/marker.h"

namespace updater {

namespace fs = platform::fs;

namespace {

// Gives paths one spelling for comparison, so "C:\App\1.2-RC" and "c:\app\1.2-rc" count as the
// same directory.
std::string comparable(std::string_view path) {
  return platform::toLowerSimple(platform::path::clean(path));
}

}  // namespace

void removeOldVersions(const std::string& curVersionDir, const std::string& NextVersionDir) {
  const std::string parentDir = curVersionDir + "\\..";
  fs::Directory listing = platform::must(fs::openDirectory(parentDir));
  platform::deferClose([&] { return listing.close(); },
                       [&] {
                         const std::vector<fs::DirEntry> objects = platform::must(listing.readAll());
                         const std::string current = comparable(curVersionDir);
                         const std::string next = comparable(NextVersionDir);
                         // Also spelt otherwise, as by an 8.3 short name, they are the same directories.
                         const platform::Result<fs::FileId> currentId = fs::fileIdentity(curVersionDir);
                         const platform::Result<fs::FileId> nextId = fs::fileIdentity(NextVersionDir);
                         auto isKept = [&](const std::string& path) {
                           const platform::Result<fs::FileId> id = fs::fileIdentity(path);
                           return id && ((currentId && *id == *currentId) || (nextId && *id == *nextId));
                         };
                         for (const fs::DirEntry& object : objects) {
                           const std::string path = platform::path::join(parentDir, object.name);
                           // A link or junction is never followed, whatever it points to.
                           if (!object.isDirectory || object.isReparsePoint) continue;
                           const std::string folded = platform::toLowerSimple(path);
                           if (folded == current || folded == next || isKept(path)) continue;
                           const std::string checkFile = markerPath(path);
                           if (!file::Exists(checkFile)) continue;
                           platform::Result<void> removed = fs::removeAll(path);
                           if (removed) continue;
                           // What is left stays an installed version, so a later pass tries again.
                           if (!file::Exists(checkFile)) createMarker(checkFile);
                           platform::panic(std::move(removed.error()));
                         }
                       });
}

}  // namespace updater
