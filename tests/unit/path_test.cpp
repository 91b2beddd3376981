/*
 * Tables for the Windows path functions, which work on the text of a path alone. clean gives the
 * normal spelling that the results of dir and join also have, volumeLength measures the drive or
 * share prefix, and lastBackslashPiece takes the final name. windowsNameProblem is a separate
 * check on names that Windows would read as something other than what they spell. A rule running
 * through the tables is that tidying must not turn a path into one on another volume.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace {

namespace path = platform::path;

struct Case {
  const char* in;
  const char* want;
};

TEST(PathClean, Table) {
  const Case cases[] = {
      {"C:\\App\\4.0.1\\..", "C:\\App"},
      {"C:/App//4.0.1/./x", "C:\\App\\4.0.1\\x"},
      {"c:/x/", "c:\\x"},
      {"C:\\..\\x", "C:\\x"},
      {"C:\\", "C:\\"},
      {"C:", "C:."},
      {"C:.", "C:."},
      {"C:..\\x", "C:..\\x"},
      {"C:a\\..\\..", "C:.."},
      {"", "."},
      {".", "."},
      {"a\\", "a"},
      {"a\\..\\..\\b", "..\\b"},
      {"..\\..\\a", "..\\..\\a"},
      {"a\\b\\..\\..\\..", ".."},
      {"\\", "\\"},
      {"\\..\\a", "\\a"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"//host/share/x/..", "\\\\host\\share\\"},
      {"\\\\host\\share\\..", "\\\\host\\share\\"},
      {"\\\\host", "\\host"},                  // no share: not a network volume
      {"\\\\\\host\\share", "\\host\\share"},  // three separators: not one either
      {"\\\\host\\\\share", "\\host\\share"},
      {"C:\\App\\4.0.1-Beta\\ x. ", "C:\\App\\4.0.1-Beta\\ x. "},
      // A path without a volume keeps referring to what it referred to.
      {"a\\..\\C:x", ".\\C:x"},
      {".\\C:", ".\\C:"},
      {"\\a\\..\\??\\C:\\x", "\\.\\??\\C:\\x"},
      {"\\??\\C:\\x", "\\??\\C:\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(path::clean(c.in), c.want) << "clean(" << c.in << ")";
}

TEST(PathDir, Table) {
  const Case cases[] = {
      {"C:\\App\\4.0.1\\updater.exe", "C:\\App\\4.0.1"},
      {"C:/App/4.0.1/updater.exe", "C:\\App\\4.0.1"},
      {"C:\\App\\4.0.1\\", "C:\\App\\4.0.1"},
      {"C:\\updater.exe", "C:\\"},
      {"updater.exe", "."},
      {"", "."},
      {"C:updater.exe", "C:."},
      {"C:a\\b.exe", "C:a"},
      {"4.0.1\\updater.exe", "4.0.1"},
      {"..\\updater.exe", ".."},
      {"\\updater.exe", "\\"},
      {"\\\\host\\share\\updater.exe", "\\\\host\\share\\"},
      {"//host/share/a/b.exe", "\\\\host\\share\\a"},
      {"\\\\host\\share", "\\\\host\\share"},
  };
  for (const Case& c : cases) EXPECT_EQ(path::dir(c.in), c.want) << "dir(" << c.in << ")";
}

TEST(PathJoin, Table) {
  struct JoinCase {
    const char* a;
    const char* b;
    const char* want;
  };
  // Empty parts are skipped, and two of them give "" where clean would give ".". No separator is
  // put after a bare "C:", since C:\x is a different file from C:x. The result is cleaned as a
  // whole, so ".." in the second part can climb out of the first: C:\dst with ..\..\x gives C:\x.
  const JoinCase cases[] = {
      {"C:\\Temp\\App\\version_2.0_files", "updater.exe", "C:\\Temp\\App\\version_2.0_files\\updater.exe"},
      {"C:\\App\\4.0.1\\..", "3.9", "C:\\App\\3.9"},
      {"C:\\dst", "bin/app.exe", "C:\\dst\\bin\\app.exe"},
      {"C:\\dst\\", "\\x", "C:\\dst\\x"},
      {"C:\\dst", "..\\..\\x", "C:\\x"},
      {"C:", "x", "C:x"},
      {"C:", "\\x", "C:\\x"},
      {"C:\\", "x", "C:\\x"},
      {"", "", ""},
      {"", "a/b", "a\\b"},
      {"a", "", "a"},
      {"", "\\\\host\\share", "\\\\host\\share"},
      {"\\\\host\\share", "x", "\\\\host\\share\\x"},
      {"\\\\host\\share\\", "x", "\\\\host\\share\\x"},
      // Parts that are not a network path never make one.
      {"\\", "host\\share", "\\host\\share"},
      {"\\\\host", "share", "\\host\\share"},
      {"/", "/host/share", "\\host\\share"},
      {"a", "..\\C:x", ".\\C:x"},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(path::join(c.a, c.b), c.want) << "join(" << c.a << ", " << c.b << ")";
  }
}

TEST(PathVolume, Table) {
  struct VolumeCase {
    const char* in;
    std::size_t want;
  };
  // A drive is a letter and a colon, so "1:" counts 0. A share counts up to the end of its name:
  // \\h\s\x gives 2 + 1 + 1 + 1 = 5. Without both a host and a share the length is 0.
  const VolumeCase cases[] = {
      {"C:", 2},      {"c:x", 2},        {"C:\\x", 2},      {"1:\\x", 0},       {"x", 0},
      {"", 0},        {"\\\\h\\s", 5},   {"//h/s/x", 5},    {"\\\\h\\s\\x", 5}, {"\\\\h", 0},
      {"\\\\h\\", 0}, {"\\\\\\h\\s", 0}, {"\\\\h\\\\s", 0},
  };
  for (const VolumeCase& c : cases) {
    EXPECT_EQ(path::volumeLength(c.in), c.want) << "volumeLength(" << c.in << ")";
  }
}

TEST(PathLastBackslashPiece, Table) {
  const Case cases[] = {
      {"C:\\App\\4.0.1", "4.0.1"}, {"C:\\App\\4.0.1-beta", "4.0.1-beta"}, {"C:\\", ""},
      {"\\\\host\\share\\", ""},   {"C:/App/4.0.1", "C:/App/4.0.1"},  // split at backslashes only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path::lastBackslashPiece(c.in), c.want) << "lastBackslashPiece(" << c.in << ")";
  }
}

TEST(WindowsNameProblem, Table) {
  struct NameCase {
    std::string name;
    const char* why;             // nullptr: the name is taken as spelled
    std::string component = "";  // the one refused, when not the whole name
  };
  const char* dot = "ends in a period or a blank";
  const char* colon = "holds a colon";
  const char* control = "holds a control character";
  const char* device = "is a name that Windows reserves for a device";
  // Each component is checked by itself, split at both slashes; "." and ".." pass, but "..." does
  // not. For devices, letter case is ignored and only the text before the first period counts,
  // less trailing blanks: "con .txt" is con, while "x.con" passes. COM and LPT need exactly one
  // digit from 1 to 9, so "com0" and "com10" pass, yet the superscripts in the last two rows count
  // as digits.
  const NameCase cases[] = {
      {"launcher.exe", nullptr},
      {"a/b\\c.txt", nullptr},
      {"a/./b/../c", nullptr},
      {"a//b/", nullptr},
      {".hidden", nullptr},
      {"a..b", nullptr},
      {" leading blank", nullptr},
      {"con1", nullptr},
      {"com10", nullptr},
      {"com0", nullptr},
      {"lpt", nullptr},
      {"nul_2.txt", nullptr},
      {"console", nullptr},
      {"x.con", nullptr},
      {"\xC3\xA9t\xC3\xA9/caf\xC3\xA9.txt", nullptr},
      {"a\x7f", nullptr},
      {"launcher.exe.", dot},
      {"updater.exe ", dot},
      {"dir./x", dot, "dir."},
      {"a\\dir \\x", dot, "dir "},
      {"...", dot},
      {" ", dot},
      {"a/b:c", colon, "b:c"},
      {"x.exe:stream", colon},
      {"a\tb", control},
      {"line\nbreak/x", control, "line\nbreak"},
      {"\x1f", control},
      {std::string("a\0b", 3), control},
      {"CON", device},
      {"con.txt", device},
      {"con .txt", device},
      {"Nul.tar.gz", device},
      {"sub/aux", device, "aux"},
      {"prn/x", device, "prn"},
      {"COM1", device},
      {"lpt9.log", device},
      {"CONOUT$", device},
      {"conin$.txt", device},
      {"Com\xC2\xB9", device},
      {"lpt\xC2\xB3.txt", device},
  };
  for (const NameCase& c : cases) {
    const std::optional<path::NameProblem> got = path::windowsNameProblem(c.name);
    if (c.why == nullptr) {
      // The streamed text is evaluated only when the check fails, that is, when got holds a value
      // to dereference.
      EXPECT_FALSE(got) << c.name << ": " << got->component << " " << got->why;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    // A row without a component expects the whole name back as the refused one.
    EXPECT_EQ(got->component, c.component.empty() ? c.name : c.component) << c.name;
    EXPECT_EQ(got->why, c.why) << c.name;
  }
}

}  // namespace
