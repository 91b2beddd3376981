/*
 * Fills a download folder by hand, calls cleanTemporaryFiles and checks what is left on disk. The
 * package must be gone, while the scratch folder of the same version is emptied but kept, and
 * files of another version stay. The second test holds one file open so that one of the two steps
 * fails, and checks that the other still took effect.
 */
#include "updater/updater/cleanup.h"

#include <gtest/gtest.h>

#include "platform/win32/fs.h"
#include "support/winsupport.h"

namespace {

namespace fs = platform::fs;
using testsupport::writeFile;

// A failed stat of whatever cause counts as absent, and folders count as existing.
bool exists(const std::string& path) {
  return fs::stat(path).has_value();
}

TEST(CleanTemporaryFiles, EmptiesTheScratchFolderAndRemovesThePackage) {
  const struct {
    const char* name;
    bool package;
    bool scratch;
  } cases[] = {
      {"both present", true, true},
      {"no package", false, true},
      {"no scratch folder", true, false},
      {"neither", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string download = testsupport::makeTempDir();
    const std::string archivePath = download + "\\version2.0.zip";
    // This path is never passed to the call, so the name here must agree with the one it derives
    // from version "2.0".
    const std::string scratch = download + "\\version_2.0_files";
    if (c.package) writeFile(archivePath, "PK package");
    if (c.scratch) {
      platform::must(fs::makeDirectory(scratch));
      platform::must(fs::makeDirectory(scratch + "\\sub"));
      writeFile(scratch + "\\updater.exe", "MZ");
      writeFile(scratch + "\\sub\\readonly.txt", "r");
      // Both the depth and the attribute matter: emptying has to go into sub and get past a file
      // that plain DeleteFileW refuses.
      platform::must(fs::setReadOnly(scratch + "\\sub\\readonly.txt", true));
    }
    // What earlier passes for another version left stays.
    writeFile(download + "\\version1.0.zip", "PK old");
    platform::must(fs::makeDirectory(download + "\\version_1.0_files"));
    writeFile(download + "\\version_1.0_files\\updater.exe", "MZ old");

    // Only the version takes part.
    updater::cleanTemporaryFiles(archivePath, {.UpdateUrl = "http://elsewhere/x.zip", .Version = "2.0"});

    // Holds for the cases without a package too, where there was nothing to delete.
    EXPECT_FALSE(exists(archivePath));
    EXPECT_EQ(exists(scratch), c.scratch) << "the scratch folder is kept, and never created";
    if (c.scratch) {
      fs::Directory listing = platform::must(fs::openDirectory(scratch));
      EXPECT_TRUE(platform::must(listing.readAll()).empty());
    }
    EXPECT_TRUE(exists(download + "\\version1.0.zip"));
    EXPECT_TRUE(exists(download + "\\version_1.0_files\\updater.exe"));
  }
}

// Each step's failure is dropped; the other step still runs.
TEST(CleanTemporaryFiles, FailuresAreIgnored) {
  const struct {
    const char* name;
    bool holdPackage;
  } cases[] = {{"scratch entry in use", false}, {"package in use", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string download = testsupport::makeTempDir();
    const std::string archivePath = download + "\\version2.0.zip";
    const std::string inScratch = download + "\\version_2.0_files\\updater.exe";
    writeFile(archivePath, "PK package");
    platform::must(fs::makeDirectory(download + "\\version_2.0_files"));
    writeFile(inScratch, "MZ");
    // The open handle is what blocks the deletion, so it has to outlive the call below.
    fs::File held = platform::must(fs::open(c.holdPackage ? archivePath : inScratch, {.read = true}));

    updater::cleanTemporaryFiles(archivePath, {.UpdateUrl = "", .Version = "2.0"});  // no panic

    // With the package held, it stays and updater.exe goes; with updater.exe held, it is the other
    // way round.
    EXPECT_EQ(exists(archivePath), c.holdPackage);
    EXPECT_EQ(exists(inScratch), !c.holdPackage);
  }
}

}  // namespace
