#include "updater/directory/directory.h"

#include <vector>

#include "platform/path.h"
#include "platform/win32/fs.h"
#include "platform/win32/sys.h"

namespace directory {

namespace fs = platform::fs;

std::string GetDirOfCurrentProcess() {
  const std::vector<std::string> args = platform::sys::arguments();
  if (args.empty()) platform::panic("runtime error: index out of range [0] with length 0");
  const std::string dir = platform::path::dir(args[0]);
  return platform::path::clean(platform::must(fs::fullPath(dir)));
}

platform::Result<void> RemoveDirectory(const std::string& dir) {
  platform::Result<fs::Directory> listing = fs::openDirectory(dir);
  if (!listing) return platform::fail(listing.error());
  return platform::deferClose([&] { return listing->close(); },
                              [&]() -> platform::Result<void> {
                                // All names are read before the first removal, so deleting entries
                                // does not disturb a listing still in progress.
                                platform::Result<std::vector<fs::DirEntry>> entries = listing->readAll();
                                if (!entries) return platform::fail(entries.error());
                                for (const fs::DirEntry& e : *entries) {
                                  if (auto r = fs::removeAll(platform::path::join(dir, e.name)); !r) return r;
                                }
                                return {};
                              });
}

platform::Result<void> CreateDirectory(const std::string& dir, std::uint32_t mode) {
  static_cast<void>(mode);  // permission bits have no effect on Windows
  // The levels that are missing, innermost first, as lengths of `dir` (a drive alone, "C:", is
  // that drive's current directory, so its root stands for it). A work list, not recursion:
  // an archive's entry names decide how deep this goes.
  auto levelPath = [&](std::size_t length) {
    std::string level = dir.substr(0, length);
    if (length < dir.size() && level.size() == 2 && level[1] == ':') level += '\\';
    return level;
  };
  std::vector<std::size_t> missing;
  for (std::size_t length = dir.size();;) {
    const std::string level = levelPath(length);
    if (platform::Result<fs::FileInfo> info = fs::stat(level)) {
      if (info->isDirectory) break;
      return fs::makeDirectory(level);  // fails, naming what stands there
    }
    missing.push_back(length);
    // The parent: the text before the last component and its separators.
    std::size_t i = level.size();
    while (i > 0 && platform::path::isSeparator(level[i - 1])) --i;
    while (i > 0 && !platform::path::isSeparator(level[i - 1])) --i;
    if (i <= 1) break;
    length = i - 1;
  }
  // Made from the outermost inwards.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::string level = levelPath(*it);
    if (auto r = fs::makeDirectory(level); !r) {
      if (platform::Result<fs::FileInfo> info = fs::stat(level); info && info->isDirectory) continue;
      return r;
    }
  }
  return {};
}

}  // namespace directory
