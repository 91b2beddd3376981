#include "updater/updater/install.h"

namespace updater {

void runInstallation(const std::string&, UpdateManager&, const VersionInfo&) {}

}  // namespace updater
