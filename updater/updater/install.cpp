#include "updater/updater/install.h"

#include "platform/win32/fs.h"
#include "updater/application/application.h"
#include "updater/archive/archive.h"
#include "updater/directory/directory.h"
#include "updater/file/file.h"
#include "updater/updater/cleanup.h"
#include "updater/updater/links.h"
#include "updater/updater/marker.h"
#include "updater/updater/old_versions.h"
#include "updater/updater/rights.h"
#include "updater/updater/settings.h"
#include "updater/updater/verify.h"

namespace updater {

namespace {

namespace fs = platform::fs;

// Whether two files hold the same bytes; false when either cannot be read.
bool sameContent(const std::string& a, const std::string& b) {
  platform::Result<fs::File> fa = fs::open(a, {.read = true});
  platform::Result<fs::File> fb = fs::open(b, {.read = true});
  if (!fa || !fb) return false;
  std::string bufA(32 * 1024, '\0');
  std::string bufB(32 * 1024, '\0');
  for (;;) {
    platform::Result<std::size_t> na = fa->read(bufA.data(), bufA.size());
    if (!na) return false;
    std::size_t got = 0;
    while (got < *na) {  // the second file may come in smaller pieces
      platform::Result<std::size_t> nb = fb->read(bufB.data() + got, *na - got);
      if (!nb || *nb == 0) return false;
      got += *nb;
    }
    if (bufA.compare(0, *na, bufB, 0, *na) != 0) return false;
    if (*na == 0) {
      char probe;
      platform::Result<std::size_t> rest = fb->read(&probe, 1);
      return rest && *rest == 0;
    }
  }
}

// True when the root launcher already is this version's launcher: a pass was cut off between
// switching the root launcher and the start script, so the application starts from this
// directory now. It is complete (the switch comes after its marker) and must not be emptied
// and unpacked again underneath the running application.
bool isLive(const std::string& programDirectory, const std::string& appDirectory) {
  const std::string rootLauncher = programDirectory + "\\" + std::string(settings::AppExe);
  return file::Exists(markerPath(appDirectory)) && sameContent(rootLauncher, appDirectory + "\\launcher.exe");
}

}  // namespace

void runInstallation(const std::string& currentVersion, UpdateManager& updateManager,
                     const VersionInfo& nextVersionInfo) {
  const std::string programDirectory = application::ApplicationManager{}.GetDirectory();
  const std::string archivePath = updateManager.DownloadUpdate(nextVersionInfo);
  // The package lies in the user's temporary folder; held open against writing and deleting
  // from before its check until its install unpack, what is installed is what was checked.
  fs::File package = platform::must(fs::open(archivePath, {.read = true, .share = fs::kShareRead}));
  verifyUpdate(archivePath, nextVersionInfo);
  const std::string appDirectory = programDirectory + "\\" + nextVersionInfo.Version;

  if (!isLive(programDirectory, appDirectory)) {
    if (platform::Result<void> r = archive::ExtractManager{}.ExtractArchive(archivePath, appDirectory); !r) {
      platform::panic(std::move(r.error()));
    }
    // Carried over when there is one; the pass goes on without it.
    static_cast<void>(
        file::Copy(directory::GetDirOfCurrentProcess() + "\\refcode.dat", appDirectory + "\\refcode.dat"));
    createMarker(markerPath(appDirectory));
  }
  static_cast<void>(package.close());  // like the download's, its close result is dropped

  makeLinks(appDirectory);
  linkUpdaterLauncher(appDirectory);
  cleanTemporaryFiles(archivePath, nextVersionInfo);
  setRightsForVersion(appDirectory);
  removeOldVersions(programDirectory + "\\" + currentVersion, appDirectory);
}

}  // namespace updater
