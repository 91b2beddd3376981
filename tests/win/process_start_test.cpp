/*
 * Checks how a program file is found and started. findProgram tries a path as it is, then with the
 * extensions from PATHEXT or from a default list; start runs the file found and hands back a
 * process to wait for. The tests steer both through environment variables of this process, which a
 * started child inherits.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/win32/fs.h"
#include "platform/win32/process.h"
#include "platform/win32/win.h"
#include "support/winsupport.h"

namespace {

namespace process = platform::process;

// PATHEXT for one test; unset again afterwards.
class PathExt {
 public:
  explicit PathExt(const wchar_t* value) { SetEnvironmentVariableW(L"PATHEXT", value); }
  ~PathExt() { SetEnvironmentVariableW(L"PATHEXT", nullptr); }
};

TEST(FindProgram, ExecutableExtensions) {
  struct Case {
    const char* name;
    const wchar_t* pathext;             // nullptr: unset
    std::vector<std::string> suffixes;  // files "app.exe" + suffix; a trailing "\" makes a directory
    std::optional<std::string> found;   // suffix of the result; nullopt: nothing found
  };
  // For ";;JS;.VBS;" the extensions become .js and .vbs in that order, so app.exe.js wins although
  // app.exe.vbs exists too. A non-empty variable replaces the default list completely: with ".VBS"
  // the .bat file is passed over.
  const Case cases[] = {
      {"the path itself comes first", nullptr, {"", ".com"}, ""},
      {"default list in its order", nullptr, {".cmd", ".bat", ".exe", ".com"}, ".com"},
      {"default list ends with .cmd", nullptr, {".cmd"}, ".cmd"},
      {"directories count as missing", nullptr, {"\\", ".com\\", ".bat"}, ".bat"},
      {"default list has nothing else", nullptr, {".vbs", ".js"}, std::nullopt},
      {"empty variable means the default", L"", {".cmd"}, ".cmd"},
      {"variable replaces the default", L".VBS", {".bat", ".vbs"}, ".vbs"},
      {"lower-cased, dot added, empty items skipped", L";;JS;.VBS;", {".vbs", ".js"}, ".js"},
      {"nothing that exists", L".bat;.cmd", {".exe", ".com"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string dir = testsupport::makeTempDir();
    const std::string path = dir + "\\app.exe";
    for (const std::string& s : c.suffixes) {
      // The suffix ".com\" makes a directory app.exe.com, and a lone "\" makes app.exe itself a
      // directory.
      if (!s.empty() && s.back() == '\\') {
        ASSERT_TRUE(platform::fs::makeDirectory(path + s.substr(0, s.size() - 1))) << c.name;
      } else {
        testsupport::writeFile(path + s, "x");
      }
    }
    PathExt env(c.pathext);
    const platform::Result<std::string> got = process::findProgram(path);
    if (c.found) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, path + *c.found) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name << ": found " << *got;
      EXPECT_EQ(got.error().message(), "start " + path + ": file does not exist") << c.name;
    }
  }
}

TEST(Start, FailureNamesTheProgramFileFound) {
  const std::string dir = testsupport::makeTempDir();
  // 4096 letters x are no program image, so the file is found but its start fails.
  testsupport::writeFile(dir + "\\app.exe.xyz", std::string(4096, 'x'));
  PathExt env(L".xyz");
  const platform::Result<process::Process> started = process::start(dir + "\\app.exe", {""});
  ASSERT_FALSE(started);
  const std::string prefix = "start " + dir + "\\app.exe.xyz: ";
  // The reason after the prefix comes from the system and isn't compared; the next check just
  // wants it not to be empty.
  EXPECT_EQ(started.error().message().substr(0, prefix.size()), prefix);
  EXPECT_GT(started.error().message().size(), prefix.size());
}

// The handles open in this process, found by probing the low handle values (Wine's
// GetProcessHandleCount always reports 0).
int openHandles() {
  int count = 0;
  // Handle values are multiples of 4, so this tries the 1023 values from 4 to 4092; a handle above
  // them isn't counted.
  for (ULONG_PTR value = 4; value < 4096; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

TEST(Start, WaitsForTheEndAndKeepsNoHandle) {
  const std::string dir = testsupport::makeTempDir();
  const std::string log = dir + "\\record.json";
  SetEnvironmentVariableW(L"RECORDER_LOG", platform::win32::wide(log).c_str());
  SetEnvironmentVariableW(L"RECORDER_DELAY_MS", L"300");
  const int before = openHandles();
  {
    // Lives in its own block so that it is destroyed, and its handles closed, before the second
    // count.
    platform::Result<process::Process> app =
        process::start(testsupport::winPath(FIXTURE_DIR) + "\\recorder.exe", {""});
    ASSERT_TRUE(app) << app.error().message();
    ASSERT_TRUE(app->wait());
    EXPECT_TRUE(platform::fs::stat(log + ".done")) << "wait returned before the process ended";
  }
  EXPECT_EQ(openHandles(), before);
}

}  // namespace
