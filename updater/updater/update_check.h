// The update pass: its recovery point, the manifest fetch, the comparison of versions and the
// check of the offered version's name.
#pragma once

#include <string>
#include <string_view>

namespace updater {

// The manifest's address, built from the build-time settings when the program starts.
extern const std::string packageUrl;

// "http://" + host + "/update/" + lower-cased env + "/" + lower-cased app name +
// "/autoupdate_package.json".
std::string makePackageUrl(std::string_view host, std::string_view env, std::string_view appName);

// One update pass. Every failure stops at its recovery point and is logged; only a manifest that
// does not decode ends the process instead (status 1).
void tryUpdate();

}  // namespace updater
