// A package whose directories nest deep: unpacked, walked by the installation, emptied by the
// clean-up and removed with the old versions, none of which may walk the tree on the call stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/fs.h"
#include "platform/win32/win.h"
#include "support/winsupport.h"
#include "tests/unit/zip_writer.h"
#include "updater/archive/archive.h"
#include "updater/updater/cleanup.h"
#include "updater/updater/marker.h"
#include "updater/updater/old_versions.h"

namespace {

namespace fs = platform::fs;

// A small part of a program's stack: a walk that takes a frame per level overflows it at a few
// hundred levels, as it does at some thousands with the whole stack on Windows, where paths
// reach 32,767 characters.
constexpr std::size_t kStackLeft = 32 * 1024;

std::string chain(int depth, char separator) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += std::string("d") + separator;
  return s;
}

// The package holds only the deepest directory, so that its parents are made on the way, and a
// file in it.
void unpackCleanUpAndRemove(const std::string& top, int depth) {
  const std::string archivePath = top + "\\version7.2.zip";
  const std::string scratch = top + "\\version_7.2_files";
  const std::string package = ziptest::write(
      {ziptest::file(chain(depth, '/'), ""), ziptest::file(chain(depth, '/') + "f", "bottom")});
  auto unpack = [&] {
    testsupport::writeFile(archivePath, package);
    platform::Result<void> r;
    testsupport::withStackLeft(kStackLeft,
                               [&] { r = archive::ExtractManager{}.ExtractArchive(archivePath, scratch); });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(testsupport::readFile(scratch + "\\" + chain(depth, '\\') + "f"), "bottom");
  };
  unpack();
  // The installation's walks over the new version directory.
  platform::Result<std::vector<fs::DirEntry>> listed;
  platform::Result<void> synced;
  testsupport::withStackLeft(kStackLeft, [&] {
    listed = fs::listTree(scratch);
    synced = fs::syncTree(scratch);
  });
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->size(), static_cast<std::size_t>(depth + 1));
  EXPECT_TRUE(synced) << synced.error().message();

  testsupport::withStackLeft(kStackLeft, [&] { updater::cleanTemporaryFiles(archivePath, {"", "7.2"}); });
  EXPECT_TRUE(testsupport::entryNames(scratch).empty());
  EXPECT_FALSE(fs::stat(archivePath));

  // The same tree as an installed version beside the current and the new one.
  unpack();
  testsupport::writeFile(updater::markerPath(scratch), "");
  testsupport::withStackLeft(kStackLeft, [&] { updater::removeOldVersions(top + "\\2.0", top + "\\3.0"); });
  EXPECT_FALSE(fs::stat(scratch));
}

TEST(DeepTree, UnpackedAndRemovedOnALittleStack) {
  const std::string top = testsupport::makeTempDir();
  unpackCleanUpAndRemove(top, 300);
  ASSERT_TRUE(fs::removeAll(top));
}

// As deep as Wine can make a path (its Unix side takes about 4,096 bytes). It takes minutes,
// since Wine's server resolves every path it opens component by component; run by hand.
TEST(DeepTree, DISABLED_AsDeepAsWineAllows) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) GTEST_SKIP() << "not under Wine";
  const std::string top = testsupport::makeTempDir();
  char* u = unixName(platform::win32::wide(top + "\\version_7.2_files").c_str());
  ASSERT_NE(u, nullptr);
  const std::size_t unixLength = std::string(u).size();
  HeapFree(GetProcessHeap(), 0, u);
  // "/d" per level, then "/f", within 4,095 bytes.
  const int depth = static_cast<int>((4095 - unixLength - 2) / 2);
  std::cout << "levels: " << depth << "\n";
  unpackCleanUpAndRemove(top, depth);
  ASSERT_TRUE(fs::removeAll(top));
}

}  // namespace
