#include "updater/updater/install.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/win32/fs.h"
#include "support/winsupport.h"

namespace {

namespace fs = platform::fs;
using testsupport::writeFile;

TEST(RequireCheckedPrograms, InstalledCopyMustHoldTheCheckedBytes) {
  const std::string checkedBytes(100000, 'S');
  const struct {
    const char* name;
    std::optional<std::string> installed;  // nullopt: no file
  } cases[] = {
      {"the same bytes", checkedBytes},
      {"other bytes", std::string(100000, 'U')},
      {"one byte more", checkedBytes + "U"},
      {"one byte less", checkedBytes.substr(1)},
      {"empty", ""},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scratch = testsupport::makeTempDir();
    const std::string appDirectory = testsupport::makeTempDir();
    writeFile(scratch + "\\updater.exe", "MZ updater");
    writeFile(appDirectory + "\\updater.exe", "MZ updater");
    writeFile(scratch + "\\launcher.exe", checkedBytes);
    if (c.installed) writeFile(appDirectory + "\\launcher.exe", *c.installed);
    updater::CheckedPrograms checked;
    for (const char* name : {"updater.exe", "launcher.exe"}) {
      checked.names.push_back(name);
      checked.files.push_back(platform::must(fs::open(scratch + "\\" + name, {.read = true})));
    }

    const std::string text =
        testsupport::panicText([&] { updater::requireCheckedPrograms(appDirectory, checked); });

    EXPECT_EQ(text,
              c.installed == checkedBytes
                  ? "(no panic)"
                  : "installed " + appDirectory + "\\launcher.exe is not the program that passed the checks");
    ASSERT_TRUE(checked.close());
    ASSERT_TRUE(fs::removeAll(scratch));
    ASSERT_TRUE(fs::removeAll(appDirectory));
  }
}

TEST(RequireCheckedPrograms, ProgramTheChecksDidNotFindMustNotBeInstalled) {
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "installed" : "absent");
    const std::string appDirectory = testsupport::makeTempDir();
    if (installed) writeFile(appDirectory + "\\fendrolix.exe", "MZ unchecked");
    updater::CheckedPrograms checked;
    checked.absent.push_back("fendrolix.exe");

    const std::string text =
        testsupport::panicText([&] { updater::requireCheckedPrograms(appDirectory, checked); });

    EXPECT_EQ(text, installed ? "installed " + appDirectory +
                                    "\\fendrolix.exe is a program that the checks did not find in the package"
                              : "(no panic)");
    ASSERT_TRUE(fs::removeAll(appDirectory));
  }
}

}  // namespace
