#pragma once

#include <string>

namespace version {

struct VersionManager {
  // The name of the program directory: the current version. Panics as GetDirOfCurrentProcess.
  std::string GetCurrentVersion() const;
};

}  // namespace version
