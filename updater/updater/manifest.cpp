#include "updater/updater/manifest.h"

#include "platform/json.h"
#include "platform/path.h"
#include "platform/text.h"

namespace updater {

namespace json = platform::json;

platform::Result<Package> decodeManifest(std::string_view body) {
  Package p;
  // The records are bound to the fields of `p`, and decoding fills them in place, so `p` has to
  // outlive the decode call.
  auto url = [](PackageUrl& u) { return json::Record("PackageUrl").text("Url", u.Url); };
  const json::Record record = json::Record("Package")
                                  .text("Name", p.Name)
                                  .text("Version", p.Version)
                                  .text("ManifestUrl", p.ManifestUrl)
                                  .object("Packages", json::Record("PackageLinks")
                                                          .object("Mac", url(p.Packages.Mac))
                                                          .object("Win", url(p.Packages.Win)));
  if (platform::Result<void> decoded = json::decode(body, record); !decoded)
    return platform::fail(decoded.error());
  return p;
}

std::optional<std::string> versionNameProblem(std::string_view offered, std::string_view current) {
  const char* problem = nullptr;
  if (offered.empty()) {
    problem = "is empty";
  } else if (offered == "." || offered == "..") {
    problem = "names no directory of its own";
  } else if (offered.find_first_of("\\/:") != std::string_view::npos) {
    problem = "holds a path separator or a colon";
  } else if (offered.back() == '.' || offered.back() == ' ') {
    problem = "ends with a period or a blank";
  } else if (platform::toLowerSimple(offered) == platform::toLowerSimple(current)) {
    problem = "differs from the current version only in letter case";
  } else if (offered.find_first_of("<>\"|?*") != std::string_view::npos) {
    problem = "holds a character that Windows does not allow in names";
  } else if (platform::path::isDeviceName(offered)) {
    problem = "is a name that Windows reserves for a device";
  } else {
    for (unsigned char c : offered)
      if (c < 0x20 || c == 0x7f) problem = "holds a control character";
    // The start script in the application root names the version in a text that the Script
    // Host reads in the ANSI code page.
    if (problem == nullptr && !platform::isAscii(offered)) problem = "holds a character outside ASCII";
  }
  if (problem == nullptr) return std::nullopt;
  return "manifest version " + platform::json::quote(offered) +
         " is not a valid version directory name: it " + problem;
}

}  // namespace updater
