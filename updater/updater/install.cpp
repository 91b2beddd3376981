#include "updater/updater/install.h"

#include <set>

#include "platform/json.h"
#include "platform/text.h"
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
using platform::panic;

// Whether two open files hold the same bytes from where they stand; false when either cannot be read.
bool sameContent(fs::File& fa, fs::File& fb) {
  std::string bufA(32 * 1024, '\0');
  std::string bufB(32 * 1024, '\0');
  for (;;) {
    platform::Result<std::size_t> na = fa.read(bufA.data(), bufA.size());
    if (!na) return false;
    std::size_t got = 0;
    while (got < *na) {  // the second file may come in smaller pieces
      platform::Result<std::size_t> nb = fb.read(bufB.data() + got, *na - got);
      if (!nb || *nb == 0) return false;
      got += *nb;
    }
    if (bufA.compare(0, *na, bufB, 0, *na) != 0) return false;
    if (*na == 0) {
      char probe;
      platform::Result<std::size_t> rest = fb.read(&probe, 1);
      return rest && *rest == 0;
    }
  }
}

bool sameContent(const std::string& a, const std::string& b) {
  platform::Result<fs::File> fa = fs::open(a, {.read = true});
  platform::Result<fs::File> fb = fs::open(b, {.read = true});
  return fa && fb && sameContent(*fa, *fb);
}

// True when the root launcher already is this version's launcher: a pass was cut off between
// switching the root launcher and the start script, so the application starts from this
// directory now. It is complete (the switch comes after its marker) and must not be emptied
// and unpacked again underneath the running application.
bool isLive(const std::string& programDirectory, const std::string& appDirectory) {
  const std::string rootLauncher = programDirectory + "\\" + std::string(settings::AppExe);
  return file::Exists(markerPath(appDirectory)) && sameContent(rootLauncher, appDirectory + "\\launcher.exe");
}

// The version name passed a check of its text, but the file system may still take it for the
// running version's directory: an 8.3 short name, or letter case that it folds otherwise.
void refuseRunningDirectory(const std::string& appDirectory) {
  const std::string running = directory::GetDirOfCurrentProcess();
  const platform::Result<fs::FileId> target = fs::fileIdentity(appDirectory);
  const platform::Result<fs::FileId> self = fs::fileIdentity(running);
  if (target && self && *target == *self) {
    panic("version directory " + appDirectory + " is the running version's directory " + running);
  }
}

// A folder of that name without the marker is no installed version. It is emptied only when all
// it holds could have come from an earlier, cut-off unpack of this very package; anything else
// in it is someone else's and stays.
void refuseForeignFolder(const std::string& appDirectory, const std::string& archivePath) {
  const platform::Result<fs::FileInfo> info = fs::stat(appDirectory);
  if (!info) return;  // nothing there yet
  if (info->isReparsePoint) {
    panic("version directory " + appDirectory + " is a link, not a folder of its own: it is left as it is");
  }
  if (!info->isDirectory || file::Exists(markerPath(appDirectory))) return;
  std::set<std::string> known{"refcode.dat"};  // carried over before the marker is made
  for (const std::string& path : platform::must(archive::EntryPaths(archivePath)))
    known.insert(platform::toLowerSimple(path));
  for (const fs::DirEntry& entry : platform::must(fs::listTree(appDirectory))) {
    if (known.contains(platform::toLowerSimple(entry.name))) continue;
    panic("version directory " + appDirectory + " is no installed version and holds " +
          platform::json::quote(entry.name) + ", which the package does not name: it is left as it is");
  }
}

// The referral code exists only here: a pass that cannot carry it over must not switch to a
// version without it, which a later pass would then delete together with the only copy.
void carryOverRefcode(const std::string& appDirectory) {
  const std::string source = directory::GetDirOfCurrentProcess() + "\\refcode.dat";
  platform::Result<void> copied = file::Copy(source, appDirectory + "\\refcode.dat");
  if (!copied) {
    const platform::Result<fs::FileInfo> info = fs::stat(source);
    if (info && !info->isDirectory) panic(std::move(copied.error()));
  }
}

}  // namespace

// Windows may resolve a program's name in the version directory to another file than the one the
// unpack of the checks wrote (8.3 short names, trailing periods): what the later steps start and
// copy, through the very paths they use, must be what was checked.
void requireCheckedPrograms(const std::string& appDirectory, CheckedPrograms& checked) {
  for (std::size_t i = 0; i < checked.names.size(); ++i) {
    const std::string path = appDirectory + "\\" + checked.names[i];
    platform::Result<fs::File> installed = fs::open(path, {.read = true});
    if (!installed || !sameContent(checked.files[i], *installed)) {
      panic("installed " + path + " is not the program that passed the checks");
    }
  }
  // A program the checks did not find must not turn up under another spelling of its name.
  for (const std::string& name : checked.absent) {
    if (const std::string path = appDirectory + "\\" + name; file::Exists(path)) {
      panic("installed " + path + " is a program that the checks did not find in the package");
    }
  }
}

void runInstallation(const std::string& currentVersion, UpdateManager& updateManager,
                     const VersionInfo& nextVersionInfo) {
  const std::string programDirectory = application::ApplicationManager{}.GetDirectory();
  const std::string archivePath = updateManager.DownloadUpdate(nextVersionInfo);
  // The package lies in the user's temporary folder; held open against writing and deleting
  // from before its check until its install unpack, what is installed is what was checked.
  fs::File package = platform::must(fs::open(archivePath, {.read = true, .share = fs::kShareRead}));
  const std::string appDirectory = programDirectory + "\\" + nextVersionInfo.Version;
  CheckedPrograms checked;
  platform::deferClose(
      [&] { return checked.close(); },
      [&] {
        verifyUpdate(archivePath, nextVersionInfo, checked);
        refuseRunningDirectory(appDirectory);
        if (isLive(programDirectory, appDirectory)) return;
        refuseForeignFolder(appDirectory, archivePath);
        if (platform::Result<void> r = archive::ExtractManager{}.ExtractArchive(archivePath, appDirectory);
            !r) {
          panic(std::move(r.error()));
        }
        requireCheckedPrograms(appDirectory, checked);
        carryOverRefcode(appDirectory);
        createMarker(markerPath(appDirectory));
        // Written in one go and flushed in one go: the switch below must not reach
        // the disk ahead of anything the application will start from.
#ifndef UPDATER_BENCH_NO_FLUSH  // only a benchmark's variant goes without, to show the cost
        platform::must(fs::syncTree(appDirectory));
#endif
      });
  static_cast<void>(package.close());  // like the download's, its close result is dropped

  makeLinks(appDirectory);
  linkUpdaterLauncher(appDirectory);
  cleanTemporaryFiles(archivePath, nextVersionInfo);
  setRightsForVersion(appDirectory);
  removeOldVersions(programDirectory + "\\" + currentVersion, appDirectory);
}

}  // namespace updater
