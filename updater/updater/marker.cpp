/*
 * Creates the empty file whose presence alone counts; the installation writes it after unpacking,
 * so a cut-off unpack leaves none.
 */
#include "updater/updater/marker.h"

#include "platform/win32/fs.h"

namespace updater {

namespace fs = platform::fs;

void createMarker(const std::string& path) {
  fs::File marker = platform::must(
      fs::open(path, {.read = true, .write = true, .disposition = fs::Disposition::CreateOrTruncate}));
  platform::must(marker.close());
}

}  // namespace updater
