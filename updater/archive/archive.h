// Unpacking a ZIP archive into a fresh directory.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace archive {

struct ExtractManager {
  // Empties or creates `dstDir`, then extracts every entry of the archive into it, in
  // central-directory order; an entry that would land outside `dstDir` ends it with a failure.
  // Panics when the archive, an entry's data or a destination file cannot be closed.
  platform::Result<void> ExtractArchive(const std::string& archiveFilename, const std::string& dstDir) const;
};

// Where the archive's entries land, relative to the destination and cleaned as the extraction
// cleans them ("a\\b.txt"), together with every folder on the way ("a"); in central-directory
// order, repeats included.
platform::Result<std::vector<std::string>> EntryPaths(const std::string& archiveFilename);

}  // namespace archive
