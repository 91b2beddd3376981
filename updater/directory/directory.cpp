/*
 * Finds where the running program lives, and empties or creates directories for the rest of the
 * updater. RemoveDirectory works through an open listing and hands each entry to a recursive
 * removal, while CreateDirectory climbs to the nearest existing ancestor and creates levels on the
 * way back down. Failures of these two come back as results.
 */
#include "updater/directory/directory.h"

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
  if (platform::Result<fs::FileInfo> info = fs::stat(dir)) {
    if (info->isDirectory) return {};
    return fs::makeDirectory(dir);  // fails, naming what stands there
  }
  // Make the parent first, then this level.
  std::size_t i = dir.size();
  while (i > 0 && platform::path::isSeparator(dir[i - 1])) --i;
  // Trailing separators are already skipped, so "C:\a\b\" gives i = 6 and j = 5, and the parent
  // below becomes "C:\a".
  std::size_t j = i;
  while (j > 0 && !platform::path::isSeparator(dir[j - 1])) --j;
  // A bare name (j = 0) or a name right below a leading separator (j = 1) has no parent to create,
  // which ends the recursion.
  if (j > 1) {
    std::string parent = dir.substr(0, j - 1);
    if (parent.size() == 2 && parent[1] == ':') parent += '\\';  // "C:" alone is the drive's current dir
    if (auto r = CreateDirectory(parent, mode); !r) return r;
  }
  if (auto r = fs::makeDirectory(dir); !r) {
    // Something else may have created the directory since the first stat; if one stands there now,
    // the goal is met.
    if (platform::Result<fs::FileInfo> info = fs::stat(dir); info && info->isDirectory) return {};
    return r;
  }
  return {};
}

}  // namespace directory
