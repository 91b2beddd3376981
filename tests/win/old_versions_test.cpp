#include "updater/updater/old_versions.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "platform/path.h"
#include "platform/win32/fs.h"
#include "platform/win32/win.h"
#include "support/winsupport.h"

namespace {

namespace fs = platform::fs;
using platform::win32::wide;
using testsupport::entryNames;
using testsupport::panicText;
using testsupport::writeFile;

// Any stat failure counts as missing, not just an absent path.
bool exists(const std::string& path) {
  return fs::stat(path).has_value();
}

// An installed version directory with some content; marked unless told otherwise.
void makeVersion(const std::string& dir, bool marked = true) {
  platform::must(fs::makeDirectory(dir));
  platform::must(fs::makeDirectory(dir + "\\sub"));
  writeFile(dir + "\\launcher.exe", "MZ");
  writeFile(dir + "\\sub\\data.bin", "d");
  writeFile(dir + "\\readonly.txt", "r");
  // DeleteFileW refuses a read-only file, so a complete removal has to deal with the attribute.
  platform::must(fs::setReadOnly(dir + "\\readonly.txt", true));
  if (marked) writeFile(dir + "\\zv_versioninfo.txt", "");
}

// Wine keeps its drive letters as links in the prefix's dosdevices folder. The link is made by a
// Unix program, which Wine starts without waiting for it, so the drive is used once it shows
// the folder. Gives no letter outside Wine.
class SpareDrive {
 public:
  // Looks for a free letter from P to Y, links it to dir and keeps it once the drive shows the
  // probe file. letter_ stays empty when Wine's function or WINEPREFIX is missing or when no
  // letter comes up.
  explicit SpareDrive(const std::string& dir) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    const std::optional<std::string> prefix = env(L"WINEPREFIX");
    if (unixName == nullptr || !prefix) return;
    char* u = unixName(wide(dir).c_str());
    if (u == nullptr) return;
    const std::string target = u;
    // Wine allocated the name on the process heap, so it is freed there after the copy into
    // target.
    HeapFree(GetProcessHeap(), 0, u);
    const std::string probe = "probe " + std::to_string(GetCurrentProcessId());
    writeFile(dir + "\\drive-probe", probe);
    for (char l = 'P'; l <= 'Y' && letter_.empty(); ++l) {
      const std::string drive = std::string(1, l) + ":";
      if (GetDriveTypeW(wide(drive + "\\").c_str()) != DRIVE_NO_ROOT_DIR) continue;
      // The link's name is in lower case: 'P' plus 32 is 'p', which gives dosdevices/p: in the
      // prefix.
      link_ = *prefix + "/dosdevices/" + static_cast<char>(l + ('a' - 'A')) + ":";
      runUnix("/bin/ln", {"-s", target, link_});
      // runUnix reports no result, so the readable probe file is the sign that the link works.
      if (waitFor([&] { return read(drive + "\\drive-probe") == probe; })) letter_ = drive;
    }
    // Removed again because RootAtADrivesRoot compares the complete listing of dir.
    platform::must(fs::removeFile(dir + "\\drive-probe"));
  }
  ~SpareDrive() {
    if (letter_.empty()) return;
    runUnix("/bin/rm", {"-f", link_});
    // The removal also runs on its own, so the destructor gives the letter time to disappear
    // before it returns.
    waitFor([&] { return !exists(letter_ + "\\"); });
  }
  const std::string& letter() const { return letter_; }

 private:
  static std::optional<std::string> env(const wchar_t* name) {
    wchar_t buf[4096];
    const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    // 0 means unset or empty. For a value that doesn't fit, the call returns the size it needs,
    // which is above 4096, and buf holds nothing usable.
    if (n == 0 || n >= 4096) return std::nullopt;
    return platform::win32::narrow(std::wstring_view(buf, n));
  }
  // readFile throws while the file can't be opened; an empty string instead lets waitFor keep
  // polling.
  static std::string read(const std::string& path) {
    try {
      return testsupport::readFile(path);
    } catch (const std::exception&) {
      return "";
    }
  }
  static void runUnix(const std::string& program, const std::vector<std::string>& args) {
    std::wstring command = wide(program);
    for (const std::string& a : args) command += L" \"" + wide(a) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(wide("Z:" + program).c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
  // Makes up to 100 checks with 100 ms between them, so it gives up after about 10 seconds.
  static bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 100; ++i) {
      if (done()) return true;
      Sleep(100);
    }
    return false;
  }

  std::string letter_;
  std::string link_;
};

TEST(RemoveOldVersions, KeepsCurrentAndNewAndRemovesOnlyMarkedDirectories) {
  const struct {
    const char* name;
    std::string onDisk;     // the current version directory's name
    std::string asStarted;  // as the started updater's path spells it; empty: its 8.3 short name
  } cases[] = {
      {"plain", "4.0.1", "4.0.1"},
      {"letter case", "Beta", "beta"},
      {"non-ASCII letter case", "\xc3\x84pfel-\xce\xa9", "\xc3\xa4pfel-\xcf\x89"},  // Äpfel-Ω as äpfel-ω
      {"8.3 short name", "4.0.1-preview", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = testsupport::makeTempDir();
    makeVersion(root + "\\" + c.onDisk);
    makeVersion(root + "\\5.0");
    makeVersion(root + "\\3.9");
    makeVersion(root + "\\0.8", false);
    platform::must(fs::makeDirectory(root + "\\0.8\\zv_versioninfo.txt"));  // a marker that is a folder
    makeVersion(root + "\\notes", false);
    writeFile(root + "\\testapp.exe", "MZ root launcher");
    writeFile(root + "\\update.vbs", "script");
    writeFile(root + "\\3.8", "a file named like a version");
    writeFile(root + "\\zv_versioninfo.txt", "");

    std::string started = root + "\\" + c.asStarted;
    if (c.asStarted.empty()) {
      wchar_t buf[MAX_PATH];
      const DWORD n = GetShortPathNameW(wide(root + "\\" + c.onDisk).c_str(), buf, MAX_PATH);
      ASSERT_TRUE(n > 0 && n < MAX_PATH);
      started = platform::win32::narrow(std::wstring_view(buf, n));
      ASSERT_NE(platform::path::lastBackslashPiece(started), c.onDisk);
    }

    updater::removeOldVersions(started, root + "\\5.0");

    EXPECT_EQ(entryNames(root), (std::set<std::string>{c.onDisk, "5.0", "notes", "testapp.exe", "update.vbs",
                                                       "3.8", "zv_versioninfo.txt"}));
    for (const std::string& kept : {c.onDisk, std::string("5.0")}) {
      EXPECT_EQ(entryNames(root + "\\" + kept),
                (std::set<std::string>{"launcher.exe", "sub", "readonly.txt", "zv_versioninfo.txt"}));
    }
  }
}

// A root at a drive's root gives "X:\" + "\" + version: the doubled backslash must not hide the
// current and the new version directories.
TEST(RemoveOldVersions, RootAtADrivesRoot) {
  const std::string dir = testsupport::makeTempDir();
  SpareDrive drive(dir);
  if (drive.letter().empty()) GTEST_SKIP() << "no spare drive letter could be mapped";
  // With letter P: the root is "P:\", so the call below passes "P:\\4.0" while the folder was made
  // as "P:\4.0".
  const std::string root = drive.letter() + "\\";
  makeVersion(root + "4.0");
  makeVersion(root + "5.0");
  makeVersion(root + "3.9");

  updater::removeOldVersions(root + "\\4.0", root + "\\5.0");

  EXPECT_EQ(entryNames(dir), (std::set<std::string>{"4.0", "5.0"}));
}

// The removal stops at the first old version it cannot remove completely. The listing order is
// the file system's, so the test reads it first and blocks the second old version in that order.
TEST(RemoveOldVersions, OldVersionThatCannotBeRemovedKeepsItsMarkerAndEndsThePass) {
  const std::string root = testsupport::makeTempDir();
  makeVersion(root + "\\4.0");
  makeVersion(root + "\\5.0");
  for (const char* old : {"1.0", "2.0", "3.0"}) makeVersion(root + "\\" + old);
  std::vector<std::string> order;
  for (const std::string& name : testsupport::listingOrder(root)) {
    if (name != "4.0" && name != "5.0") order.push_back(name);
  }
  ASSERT_EQ(order.size(), 3u);
  // The middle one of three leaves one version to be removed before the failure and one to be
  // found untouched after it.
  const std::string blocked = root + "\\" + order[1];
  const std::string held = blocked + "\\sub\\data.bin";
  // Opened without delete sharing, so removing the file fails with ERROR_SHARING_VIOLATION for as
  // long as this handle lives, which is to the end of the test.
  fs::File open = platform::must(fs::open(held, {.read = true, .share = fs::kShareRead | fs::kShareWrite}));

  const std::string text = panicText([&] { updater::removeOldVersions(root + "\\4.0", root + "\\5.0"); });

  EXPECT_EQ(text, platform::win32::sysError("remove", held, ERROR_SHARING_VIOLATION).message());
  EXPECT_FALSE(exists(root + "\\" + order[0])) << "removed before the failure";
  // The blocked version has lost its other files but has its marker, so a later pass can still
  // recognise it as an old version.
  EXPECT_EQ(entryNames(blocked), (std::set<std::string>{"sub", "zv_versioninfo.txt"})) << "marker made again";
  EXPECT_EQ(entryNames(blocked + "\\sub"), (std::set<std::string>{"data.bin"}));
  EXPECT_EQ(entryNames(root + "\\" + order[2]),
            (std::set<std::string>{"launcher.exe", "sub", "readonly.txt", "zv_versioninfo.txt"}))
      << "not examined after the failure";
  EXPECT_TRUE(exists(root + "\\4.0\\zv_versioninfo.txt"));
  EXPECT_TRUE(exists(root + "\\5.0\\zv_versioninfo.txt"));
}

TEST(RemoveOldVersions, RootThatCannotBeOpenedPanics) {
  const std::string root = testsupport::makeTempDir();
  const std::string current = root + "\\missing\\4.0";
  const std::string text = panicText([&] { updater::removeOldVersions(current, root + "\\missing\\5.0"); });
  // rfind at position 0 tests for a prefix; the system's message after it isn't compared. The root
  // is opened as the current version's path plus "\..", so that spelling appears in the text.
  EXPECT_EQ(text.rfind("open " + current + "\\..: ", 0), 0u) << text;
}

}  // namespace
