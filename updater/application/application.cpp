/*
 * Derives the application root from the running program's directory: "C:\App\4.0.1" is extended to
 * "C:\App\4.0.1\..", which resolves to "C:\App".
 */
#include "updater/application/application.h"

#include "platform/path.h"
#include "platform/win32/fs.h"
#include "updater/directory/directory.h"

namespace application {

std::string ApplicationManager::GetDirectory() const {
  const std::string parent = directory::GetDirOfCurrentProcess() + "\\..";
  return platform::path::clean(platform::must(platform::fs::fullPath(parent)));
}

}  // namespace application
