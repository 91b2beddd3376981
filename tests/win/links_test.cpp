#include "updater/updater/links.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/json.h"
#include "platform/win32/fs.h"
#include "platform/win32/win.h"
#include "support/winsupport.h"

namespace {

namespace fs = platform::fs;
using testsupport::entryNames;
using testsupport::panicText;
using testsupport::readFile;
using testsupport::writeFile;

// The script's bytes as the format fixes them, written out independently of the program.
std::string expectedScript(const std::string& dir) {
  // The line separators are LF then CR, in that order. They are literals of their own because a
  // hex escape would swallow the "C" of CreateObject. In VBScript """" is a single quote
  // character, so the path is run in quotes and may contain blanks; 0 hides the window and False
  // means not to wait.
  return std::string("dim path") + "\x0a\x0d" + "path = \"" + dir + "\\updater.exe\"" + "\x0a\x0d" +
         "CreateObject(\"Wscript.Shell\").Run \"\"\"\" & path & \"\"\"\" , 0, False";
}

// Where the path is not all ASCII, each copy names the updater from its own folder.
std::string expectedScriptFromOwnFolder(const std::string& fromOwnFolder) {
  return std::string("dim path") + "\x0a\x0d" +
         "path = CreateObject(\"Scripting.FileSystemObject\").GetParentFolderName(WScript.ScriptFullName) & "
         "\"" +
         fromOwnFolder + "\"" + "\x0a\x0d" +
         "CreateObject(\"Wscript.Shell\").Run \"\"\"\" & path & \"\"\"\" , 0, False";
}

bool isReadOnly(const std::string& path) {
  return platform::must(fs::stat(path)).isReadOnly;
}

// An application root with an installed new version directory and the previous root files.
struct Root {
  std::string root;
  std::string version;
  std::string launcher = root + "\\testapp.exe";
  std::string script = root + "\\update.vbs";

  // `rootName`, when given, is a folder of that name made for the root.
  explicit Root(const std::string& versionName = "2.0", const std::string& rootName = "")
      : root(testsupport::makeTempDir() + (rootName.empty() ? "" : "\\" + rootName)),
        version(root + "\\" + versionName) {
    if (!rootName.empty()) platform::must(fs::makeDirectory(root));
    platform::must(fs::makeDirectory(version));
    writeFile(version + "\\launcher.exe", "MZ new launcher");
    writeFile(launcher, "MZ old launcher, longer than the new one");
    writeFile(script, "old script, longer than the new one by a long way: " + std::string(200, 'x'));
  }
};

TEST(LinkUpdaterLauncher, WritesTheScriptInBothPlaces) {
  const struct {
    const char* name;
    std::string versionName;
    std::string rootName;
  } cases[] = {
      {"plain", "2.0", ""},
      {"blank", "2.0 beta", ""},
      {"non-ASCII root", "2.0 beta", "J\xc3\xbcrgen \xe6\x97\xa5\xe6\x9c\xac"},  // "Jürgen 日本"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Root r(c.versionName, c.rootName);
    writeFile(r.version + "\\update.vbs", std::string(500, 'y'));  // longer than the new text

    updater::linkUpdaterLauncher(r.version);

    const std::string written = readFile(r.version + "\\update.vbs");
    EXPECT_EQ(written.substr(0, 8), "dim path");  // no byte-order mark
    EXPECT_EQ(written.back(), 'e');
    if (c.rootName.empty()) {
      EXPECT_EQ(written, expectedScript(r.version));
      EXPECT_EQ(written.size(), 96 + r.version.size());
      EXPECT_EQ(readFile(r.script), written);
    } else {
      EXPECT_EQ(written, expectedScriptFromOwnFolder("\\updater.exe"));
      EXPECT_EQ(readFile(r.script), expectedScriptFromOwnFolder("\\" + c.versionName + "\\updater.exe"));
    }
    EXPECT_FALSE(isReadOnly(r.script));
    EXPECT_EQ(entryNames(r.root), (std::set<std::string>{"testapp.exe", "update.vbs", c.versionName}));
  }
}

TEST(LinkUpdaterLauncher, RootScriptThatCannotBeReplacedKeepsItsContent) {
  const struct {
    const char* name;
    bool readOnly;
  } cases[] = {{"read-only", true}, {"held open", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Root r;
    const std::string before = readFile(r.script);
    platform::win32::Handle held;
    if (c.readOnly) {
      platform::must(fs::setReadOnly(r.script, true));
    } else {
      // Writing is shared but deleting is not. Overwriting the script in place would therefore
      // succeed, while replacing the file fails, so unchanged content shows that it is not written
      // in place.
      held = platform::win32::Handle(CreateFileW(platform::win32::wide(r.script).c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(held);
    }

    updater::linkUpdaterLauncher(r.version);  // no panic

    held.reset();
    // The version's own script is complete even though the root copy failed.
    EXPECT_EQ(readFile(r.version + "\\update.vbs"), expectedScript(r.version));
    EXPECT_EQ(readFile(r.script), before);
    EXPECT_EQ(isReadOnly(r.script), c.readOnly);
    EXPECT_EQ(entryNames(r.root), (std::set<std::string>{"testapp.exe", "update.vbs", "2.0"}));
  }
}

TEST(LinkUpdaterLauncher, ScriptThatCannotBeCreatedPanics) {
  Root r;
  writeFile(r.version + "\\update.vbs", "old");
  // Opening a read-only file for writing is denied, which makes the first of the two writes fail.
  platform::must(fs::setReadOnly(r.version + "\\update.vbs", true));
  const std::string before = readFile(r.script);

  EXPECT_EQ(panicText([&] { updater::linkUpdaterLauncher(r.version); }),
            platform::win32::sysError("open", r.version + "\\update.vbs", ERROR_ACCESS_DENIED).message());
  // The root script comes second, so the panic leaves it untouched.
  EXPECT_EQ(readFile(r.script), before);
}

TEST(MakeLinks, ReplacesTheRootLauncher) {
  const struct {
    const char* name;
    bool sourceReadOnly;
    bool noOldLauncher;
    bool leftoverTemporary;  // a read-only temporary file of a pass that was cut off
  } cases[] = {
      {"plain", false, false, false},
      {"read-only source", true, false, false},
      {"no old launcher", false, true, false},
      {"leftover temporary file", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Root r;
    if (c.sourceReadOnly) platform::must(fs::setReadOnly(r.version + "\\launcher.exe", true));
    if (c.noOldLauncher) platform::must(fs::removeFile(r.launcher));
    if (c.leftoverTemporary) {
      // A read-only leftover can be neither opened for writing nor replaced by a plain rename, so
      // the pass has to deal with the attribute first.
      writeFile(r.launcher + ".tmp", "torn");
      platform::must(fs::setReadOnly(r.launcher + ".tmp", true));
    }

    updater::makeLinks(r.version);

    EXPECT_EQ(readFile(r.launcher), "MZ new launcher");
    // The flag travels with the copy: a read-only launcher.exe gives a read-only root launcher.
    EXPECT_EQ(isReadOnly(r.launcher), c.sourceReadOnly);
    EXPECT_EQ(entryNames(r.root), (std::set<std::string>{"testapp.exe", "update.vbs", "2.0"}));
  }
}

TEST(MakeLinks, RootLauncherThatCannotBeReplacedEndsThePassBeforeTheScript) {
  using platform::win32::sysError;
  const struct {
    const char* name;
    bool readOnly;
    bool held;
    bool noSource;
    bool sourceReadOnly = false;  // so the temporary file is read-only too
  } cases[] = {
      {"read-only", true, false, false},
      {"read-only, from a read-only launcher.exe", true, false, false, true},
      {"in use", false, true, false},
      {"no launcher.exe", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Root r;
    const std::string launcherBefore = readFile(r.launcher);
    const std::string scriptBefore = readFile(r.script);
    // The error carries the path as it was put together, with the ".." still in it, so the
    // expected text must not be tidied up.
    const std::string asBuilt = r.version + "\\..\\testapp.exe";
    if (c.readOnly) platform::must(fs::setReadOnly(r.launcher, true));
    if (c.noSource) platform::must(fs::removeFile(r.version + "\\launcher.exe"));
    if (c.sourceReadOnly) platform::must(fs::setReadOnly(r.version + "\\launcher.exe", true));
    platform::win32::Handle held;
    if (c.held) {
      // A running launcher: its image is open and cannot be replaced.
      held = platform::win32::Handle(CreateFileW(platform::win32::wide(r.launcher).c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(held);
    }

    // Both steps run in one call, in the order of a real pass. The panic from the first skips the
    // second, which is why no update.vbs may exist afterwards.
    const std::string text = panicText([&] {
      updater::makeLinks(r.version);
      updater::linkUpdaterLauncher(r.version);
    });

    held.reset();
    if (c.noSource) {
      EXPECT_EQ(text, sysError("open", r.version + "\\launcher.exe", ERROR_FILE_NOT_FOUND).message());
    } else if (c.readOnly) {
      EXPECT_EQ(text, sysError("rename", asBuilt, ERROR_ACCESS_DENIED).message());
    } else {
      // Only the start is compared, leaving open which reason the system gives for a file in use.
      EXPECT_EQ(text.rfind("rename " + asBuilt + ": ", 0), 0u) << text;
    }
    EXPECT_EQ(readFile(r.launcher), launcherBefore);
    EXPECT_EQ(isReadOnly(r.launcher), c.readOnly);
    EXPECT_EQ(readFile(r.script), scriptBefore);
    EXPECT_FALSE(fs::stat(r.version + "\\update.vbs")) << "no script written in this pass";
    // The temporary copy must be gone after the failure too, including the one that is read-only.
    EXPECT_EQ(entryNames(r.root), (std::set<std::string>{"testapp.exe", "update.vbs", "2.0"}));
  }
}

TEST(MakeLinks, RootThatNoScriptCanNameEndsThePassBeforeTheSwitch) {
  // No such folder can be made; the path comes from the program's command line.
  Root r;
  const std::string directory = r.root + "\\2.0\"";
  const std::string launcherBefore = readFile(r.launcher);
  const std::string scriptBefore = readFile(r.script);

  const std::string text = panicText([&] {
    updater::makeLinks(directory);
    updater::linkUpdaterLauncher(directory);
  });

  EXPECT_EQ(text, "start script: no script can start the updater in " + platform::json::quote(directory) +
                      ": its path holds a double quote or a control character");
  EXPECT_EQ(readFile(r.launcher), launcherBefore);
  EXPECT_EQ(readFile(r.script), scriptBefore);
  EXPECT_EQ(entryNames(r.root), (std::set<std::string>{"testapp.exe", "update.vbs", "2.0"}));
}

// Windows Script Host runs the root script: it must start the new version's updater without
// arguments and end without waiting for it.
TEST(LinkUpdaterLauncher, RootScriptStartsTheUpdaterWithoutWaiting) {
  // The blank in the folder name makes the run depend on the quotes in the script.
  Root r("2.0 beta");
  ASSERT_TRUE(CopyFileW(platform::win32::wide(testsupport::winPath(FIXTURE_DIR) + "\\recorder.exe").c_str(),
                        platform::win32::wide(r.version + "\\updater.exe").c_str(), FALSE));
  updater::linkUpdaterLauncher(r.version);

  const std::string record = r.root + "\\ran.json";
  // Set in this process and inherited, first by wscript.exe and through it by the updater, as no
  // environment block is passed on.
  SetEnvironmentVariableW(L"RECORDER_LOG", platform::win32::wide(record).c_str());
  SetEnvironmentVariableW(L"RECORDER_DELAY_MS", L"5000");
  // CreateProcessW may write to the command line, so it needs a buffer that can be changed.
  std::wstring command = L"wscript.exe \"" + platform::win32::wide(r.script) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // Takes ownership of both handles, so they are closed even when an assertion returns early.
  platform::win32::Handle process(pi.hProcess), thread(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 1;
  GetExitCodeProcess(pi.hProcess, &status);
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(fs::stat(record + ".done")) << "the script waited for the updater";

  // Polls for up to 300 times 100 ms, or 30 seconds, as nothing here holds a handle to the updater
  // to wait on.
  for (int i = 0; i < 300 && !fs::stat(record + ".done"); ++i) Sleep(100);
  ASSERT_TRUE(fs::stat(record + ".done")) << "the updater never ran";
  const std::string ran = readFile(record);
  EXPECT_NE(ran.find("\"args\": []"), std::string::npos) << ran;
  std::string module = r.version + "\\updater.exe";
  std::string escaped;
  // JSON doubles each backslash, so C:\a has to be looked for as C:\\a.
  for (char ch : module) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
  EXPECT_NE(ran.find("\"module\": \"" + escaped + "\""), std::string::npos) << ran;
}

}  // namespace
