#include "updater/updater/rights.h"

#include "platform/win32/registry.h"

namespace updater {

namespace {
constexpr std::string_view kLayersKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
}  // namespace

platform::Result<void> setRights(const std::string& path) {
  platform::Result<platform::registry::MachineKey> key =
      platform::registry::openMachineKeyForWrite(kLayersKey);
  if (!key) return platform::fail("Open reg error: " + key.error().message());
  if (platform::Result<void> set = key->setString(path, "RUNASADMIN"); !set) {
    return platform::fail("Set appexe reg value err: " + set.error().message());
  }
  return {};
}

void setRightsForVersion(const std::string& appDirectory) {
  // Without administrator rights the key cannot be opened; the pass goes on without the flags.
  static_cast<void>(setRights(appDirectory + "\\updater.exe"));
  static_cast<void>(setRights(appDirectory + "\\fendrolix.exe"));
}

}  // namespace updater
