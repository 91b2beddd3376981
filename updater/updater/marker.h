// The marker file that makes a directory under the application root an installed version.
#pragma once

#include <string>
#include <string_view>

namespace updater {

inline constexpr std::string_view kMarkerName = "zv_versioninfo.txt";

// The marker's place in a version directory (plain concatenation).
inline std::string markerPath(const std::string& versionDir) {
  return versionDir + "\\" + std::string(kMarkerName);
}

// Creates the marker empty (emptied when present) and closes it; panics with the create or
// the close error.
void createMarker(const std::string& path);

}  // namespace updater
