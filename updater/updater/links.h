// The application root's entry program and start script.
#pragma once

#include <string>

namespace updater {

// Puts the new version's "launcher.exe" into the application root under the name AppExe.
// Panics with the copy's error when the root launcher cannot be replaced, and before it is
// touched when no start script can start the new version's updater.
void makeLinks(const std::string& appDir);

// Writes "update.vbs", which starts the new version's updater hidden, into the new version
// directory and into the application root; a failed root copy is ignored. Panics when the
// script cannot be created, written or closed.
void linkUpdaterLauncher(const std::string& appDirectory);

}  // namespace updater
