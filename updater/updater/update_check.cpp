#include "updater/updater/update_check.h"

#include "platform/error.h"
#include "platform/text.h"
#include "platform/win32/fault.h"
#include "platform/win32/fs.h"
#include "platform/win32/http.h"
#include "platform/win32/sys.h"
#include "updater/updater/install.h"
#include "updater/updater/log.h"
#include "updater/updater/manifest.h"
#include "updater/updater/settings.h"
#include "updater/updater/types.h"
#include "updater/version/version.h"

#ifdef UPDATER_TEST_FAULT
#include "tests/e2e/fault/fault.h"
#endif

namespace updater {

std::string makePackageUrl(std::string_view host, std::string_view env, std::string_view appName) {
  return "http://" + std::string(host) + "/update/" + platform::toLowerSimple(env) + "/" +
         platform::toLowerSimple(appName) + "/autoupdate_package.json";
}

const std::string packageUrl = makePackageUrl(settings::UpdateHost, settings::Env, settings::AppName);

VersionInfo UpdateManager::GetUpdate() {
  platform::Result<platform::http::Response> response = platform::http::get(packageUrl);
  if (!response) platform::panic(std::move(response.error()));
  platform::http::Body& body = response->body;
  return platform::deferClose(
      [&] { return body.close(); },
      [&] {
        std::string bytes;
        // One byte past the limit tells a body that is too large.
        platform::must(platform::http::readAll(body, bytes, kMaxManifestSize + 1));
        if (bytes.size() > kMaxManifestSize) {
          platform::panic("manifest body larger than " + std::to_string(kMaxManifestSize) + " bytes");
        }
        platform::Result<Package> manifest = decodeManifest(bytes);
        if (!manifest) {
          // Ends the process here: no recovery, no closing steps.
          logger().print(manifest.error().message());
          platform::sys::exitNow(1);
        }
        return VersionInfo{manifest->Packages.Win.Url, manifest->Version};
      });
}

namespace {
constexpr std::string_view kRecovered = "Panic recovered in tryUpdate : ";
}  // namespace

void tryUpdate() {
  // A platform fault cannot be unwound to the catch below: it is logged the same way, and the
  // process then ends with the status that follows a pass.
  const platform::fault::RecoveryPoint faults(
      [](const std::string& text) { logger().printAfterFault(std::string(kRecovered) + text); }, 0);
  try {
    const std::string currentVersion = version::VersionManager{}.GetCurrentVersion();
    std::string temp = platform::fs::tempPath();
    if (temp.ends_with('\\')) temp.pop_back();
    UpdateManager updateManager{currentVersion, temp};
    const VersionInfo nextVersionInfo = updateManager.GetUpdate();
    if (nextVersionInfo.Version == currentVersion) return;
    if (std::optional<std::string> problem = versionNameProblem(nextVersionInfo.Version, currentVersion))
      platform::panic(std::move(*problem));
    logger().print("New version available " + nextVersionInfo.Version);
#ifdef UPDATER_TEST_FAULT
    test_fault::at("pass");
#endif
    runInstallation(currentVersion, updateManager, nextVersionInfo);
  } catch (...) {
    logger().print(std::string(kRecovered) + platform::describeCurrentException());
  }
}

}  // namespace updater
