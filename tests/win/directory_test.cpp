// Emptying and creating directories, and paths too long for the API's plain form.
#include "updater/directory/directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/fs.h"
#include "platform/win32/win.h"
#include "support/winsupport.h"
#include "updater/file/file.h"
#include "updater/io/io.h"

// directory.h drops the <windows.h> macros of these names; the tests call the API by its W name.
#undef RemoveDirectory
#undef CreateDirectory

namespace {

using platform::win32::Handle;
using platform::win32::systemMessage;
using platform::win32::wide;
using testsupport::readFile;
using testsupport::writeFile;

// Fixtures are made through the Win32 API directly, so they do not depend on the functions being
// tested. CreateDirectoryW makes one level only, so parents come first.
void makeDir(const std::string& path) {
  ASSERT_TRUE(CreateDirectoryW(wide(path).c_str(), nullptr)) << path;
}

// Sets the whole attribute word, which is fine for the newly written files used here.
void setReadOnly(const std::string& path) {
  ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY)) << path;
}

// The names in `dir` in the order the file system lists them.
std::vector<std::string> listing(const std::string& dir) {
  // A folder that cannot be opened gives the same empty result as an empty one, so a test that
  // needs the folder still there asks file::Exists as well.
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(wide(dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already delivered the first entry, hence the test at the end.
  do {
    const std::string name = platform::win32::narrow(fd.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

// A fixed text for success lets one comparison cover both outcomes.
std::string errorText(const platform::Result<void>& r) {
  return r ? "no error" : r.error().message();
}

TEST(RemoveDirectory, MissingEmptyAndAFile) {
  const std::string t = testsupport::makeTempDir();
  const std::string missing = t + "\\missing";
  // A missing directory fails at the open and is not created on the way.
  EXPECT_EQ(errorText(directory::RemoveDirectory(missing)),
            "open " + missing + ": " + systemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(file::Exists(missing));

  const std::string empty = t + "\\empty";
  makeDir(empty);
  // Despite its name the function removes the content only; the directory itself must remain.
  EXPECT_EQ(errorText(directory::RemoveDirectory(empty)), "no error");
  EXPECT_TRUE(file::Exists(empty));

  const std::string plain = t + "\\plain.txt";
  writeFile(plain, "keep");
  // A plain file gets past the open and fails when its entries are read, so the text begins with
  // "readdir".
  EXPECT_EQ(errorText(directory::RemoveDirectory(plain)),
            "readdir " + plain + ": " + systemMessage(ERROR_DIRECTORY));
  EXPECT_EQ(readFile(plain), "keep");
}

TEST(RemoveDirectory, EmptiesReadOnlyFilesAndNestedFolders) {
  const std::string t = testsupport::makeTempDir();
  const std::string d = t + "\\d";
  makeDir(d);
  makeDir(d + "\\a");
  makeDir(d + "\\a\\b");
  makeDir(d + "\\empty");
  for (const std::string& f : {d + "\\ro.txt", d + "\\a\\x.txt", d + "\\a\\b\\ro.txt"}) writeFile(f, "x");
  // One read-only file at the top and one two levels down, so clearing the attribute must work at
  // any depth reached here.
  setReadOnly(d + "\\ro.txt");
  setReadOnly(d + "\\a\\b\\ro.txt");
  // More names than one read of the listing returns (64 KiB of entries of about 300 bytes).
  for (int i = 0; i < 300; ++i) writeFile(d + "\\" + std::string(100, 'n') + std::to_string(i), "");
  // Given with a trailing separator and a slash: entries are joined onto it cleanly.
  EXPECT_EQ(errorText(directory::RemoveDirectory(t + "/d\\")), "no error");
  EXPECT_TRUE(file::Exists(d));
  EXPECT_EQ(listing(d), std::vector<std::string>{});
}

TEST(RemoveDirectory, StopsAtTheFirstEntryThatCannotBeRemoved) {
  const std::string t = testsupport::makeTempDir();
  for (const char* name : {"e1", "e2", "e3"}) {
    makeDir(t + "\\" + name);
    writeFile(t + "\\" + name + "\\held", "h");
    writeFile(t + "\\" + name + "\\other", "o");
  }
  // The order is asked of the file system, since removal follows it. Only then is it known which
  // folder comes before the failing one and which after.
  const std::vector<std::string> order = listing(t);
  ASSERT_EQ(order.size(), 3u);
  const std::string first = t + "\\" + order[0];
  const std::string second = t + "\\" + order[1];
  const std::string third = t + "\\" + order[2];

  // Kept open without delete sharing, so it cannot be deleted.
  Handle held(CreateFileW(wide(second + "\\held").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  // The error names the file that could not be deleted, not the directory that was passed in.
  EXPECT_EQ(errorText(directory::RemoveDirectory(t)),
            "remove " + second + "\\held: " + systemMessage(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(file::Exists(first));
  // Inside the failing folder the work goes on past the held file, so `other` is gone. Only the
  // outer loop stops, which is why the third folder keeps both of its files.
  EXPECT_EQ(listing(second), std::vector<std::string>{"held"});
  EXPECT_EQ(readFile(third + "\\held") + readFile(third + "\\other"), "ho");
}

TEST(CreateDirectory, ExistingNestedAndInTheWay) {
  const std::string t = testsupport::makeTempDir();
  writeFile(t + "\\inside.txt", "x");
  // An existing directory is a success and its content is left alone.
  EXPECT_EQ(errorText(directory::CreateDirectory(t, 0777)), "no error");
  EXPECT_EQ(listing(t), std::vector<std::string>{"inside.txt"});

  makeDir(t + "\\a");
  EXPECT_EQ(errorText(directory::CreateDirectory(t + "\\a\\b\\c", 0755)), "no error");
  EXPECT_TRUE(file::Exists(t + "\\a\\b\\c"));
  EXPECT_EQ(errorText(directory::CreateDirectory(t + "/x/y/", 0755)), "no error");
  EXPECT_TRUE(file::Exists(t + "\\x\\y"));

  const std::string f = t + "\\f";
  writeFile(f, "file");
  // Both calls below report f itself, even when f\sub was asked for: the error names the component
  // that is in the way.
  const std::string inTheWay = "mkdir " + f + ": " + systemMessage(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(errorText(directory::CreateDirectory(f, 0755)), inTheWay);
  EXPECT_EQ(errorText(directory::CreateDirectory(f + "\\sub", 0755)), inTheWay);
  EXPECT_EQ(readFile(f), "file");

  // The parents made before a failure stay.
  const std::string bad = t + "\\m\\n\\bad*name";
  // "*" is not allowed in a Windows name, so only the last component fails, after m and n have
  // been made.
  EXPECT_EQ(errorText(directory::CreateDirectory(bad, 0755)),
            "mkdir " + bad + ": " + systemMessage(ERROR_INVALID_NAME));
  EXPECT_TRUE(file::Exists(t + "\\m\\n"));
}

// Wine takes long paths in the plain form too, so the form handed to the API is checked here.
TEST(LongPaths, ReachTheApiInExtendedForm) {
  const std::string a250(250, 'a');
  std::string e200;  // 200 letters of two UTF-8 bytes: 200 UTF-16 units
  // Gives 400 bytes but 200 UTF-16 units. With "C:\" that is 203 units, so the path keeps its
  // plain form; counting bytes would give 403 and wrongly switch to the extended one.
  for (int i = 0; i < 200; ++i) e200 += "\xC3\xA9";
  struct Case {
    std::string in;
    std::wstring want;
  };
  // The switch lies between 247 and 248 units: three for "C:\" plus 244 letters stay plain, plus
  // 245 get the prefix. Windows does not normalise a prefixed path, so slashes, "." and ".." have
  // to be resolved beforehand, as in the fourth case.
  const Case cases[] = {
      {"C:\\short", L"C:\\short"},
      {"C:\\" + std::string(244, 'a'), wide("C:\\" + std::string(244, 'a'))},  // 247 long
      {"C:\\" + std::string(245, 'a'), wide("\\\\?\\C:\\" + std::string(245, 'a'))},
      {"C:/" + a250 + "/./b/../c/", wide("\\\\?\\C:\\" + a250 + "\\c")},
      {"x\\" + a250, wide("x\\" + a250)},  // relative: left to the API
      {"C:\\" + e200, wide("C:\\" + e200)},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::win32::apiPath(c.in), c.want) << c.in.size();
}

TEST(LongPaths, WorkForEveryOperation) {
  const std::string t = testsupport::makeTempDir();
  const std::string top = t + "\\" + std::string(100, 'a');
  // The three names and their separators add 263 characters to the temporary folder, which is past
  // MAX_PATH whatever that folder is called.
  const std::string deep = top + "\\" + std::string(100, 'b') + "\\" + std::string(60, 'c');
  ASSERT_GT(deep.size(), 260u);
  EXPECT_EQ(errorText(directory::CreateDirectory(deep, 0755)), "no error");
  EXPECT_TRUE(file::Exists(deep));

  io::FileWriter w = io::CreateWriterToFile(deep + "\\log.txt");
  EXPECT_EQ(w.Write("line\n").n, 5u);
  // An open log file cannot be deleted, so the writer has to be closed before the tree is removed
  // below.
  EXPECT_EQ(errorText(w.Close()), "no error");
  EXPECT_EQ(errorText(file::Copy(deep + "\\log.txt", deep + "/copy.txt")), "no error");
  EXPECT_EQ(readFile(deep + "\\copy.txt"), "line\n");

  EXPECT_EQ(errorText(directory::RemoveDirectory(top)), "no error");
  // The listing helper uses the plain path form, so it is asked about the short top folder, not
  // the deep one.
  EXPECT_EQ(listing(top), std::vector<std::string>{});
}

}  // namespace
