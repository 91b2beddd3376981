// The records of one update pass.
#pragma once

#include <string>

namespace updater {

struct PackageUrl {
  std::string Url;
};

struct PackageLinks {
  PackageUrl Mac;
  PackageUrl Win;
};

// The decoded manifest.
struct Package {
  std::string Name;
  std::string Version;
  std::string ManifestUrl;
  PackageLinks Packages;
};

// What the pass takes from the manifest.
struct VersionInfo {
  std::string UpdateUrl;
  std::string Version;
};

struct UpdateManager {
  std::string Version;            // the current version
  std::string DownloadDirectory;  // the temporary folder, without its trailing backslash

  // Fetches and decodes the manifest (update_check.cpp).
  VersionInfo GetUpdate();
  // Downloads the package into the download folder and returns the package file's path
  // (download.cpp).
  std::string DownloadUpdate(VersionInfo versionInfo);
};

}  // namespace updater
