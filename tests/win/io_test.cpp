/*
 * Opens log writers on real files and checks what reaches the disk. A writer creates its file when
 * missing, appends to what is there, and panics when the folder does not exist. Content is read
 * back while writers are still open, so the tests also cover sharing between handles.
 */
#include "updater/io/io.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win.h"
#include "support/winsupport.h"
#include "updater/file/file.h"

namespace {

using platform::win32::systemMessage;
using platform::win32::wide;
using testsupport::readFile;
using testsupport::writeFile;

TEST(CreateWriterToFile, CreatesAMissingFileEmpty) {
  const std::string path = testsupport::makeTempDir() + "\\log.txt";
  io::FileWriter w = io::CreateWriterToFile(path);
  // The file is there from the opening on, before a first write.
  EXPECT_EQ(readFile(path), "");
  EXPECT_TRUE(w.Close());
}

TEST(CreateWriterToFile, AppendsAfterWhatIsThere) {
  const std::string path = testsupport::makeTempDir() + "\\log.txt";
  writeFile(path, "line 1\n");
  io::FileWriter w = io::CreateWriterToFile(path);
  const io::WriteResult r = w.Write("line 2\n");
  EXPECT_EQ(r.n, 7u);
  EXPECT_FALSE(r.err);
  // In the file at once, readable meanwhile, but not to be deleted while open.
  EXPECT_EQ(readFile(path), "line 1\nline 2\n");
  EXPECT_FALSE(DeleteFileW(wide(path).c_str()));
  // Read straight after the failed call, since a later API call may overwrite the code.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(w.Close());
}

TEST(CreateWriterToFile, MissingFolderPanicsWithTheOpenError) {
  const std::string folder = testsupport::makeTempDir() + "\\missing";
  const std::string path = folder + "\\log.txt";
  try {
    io::CreateWriterToFile(path);
    // Reached only if nothing was thrown.
    ADD_FAILURE() << "no panic";
  } catch (const platform::Panic& p) {
    EXPECT_TRUE(p.carriesError());
    EXPECT_EQ(p.error().message(), "open " + path + ": " + systemMessage(ERROR_PATH_NOT_FOUND));
  }
  EXPECT_FALSE(file::Exists(folder));
}

TEST(FileWriter, WritersOfOneFileEachLandAtItsEnd) {
  const std::string path = testsupport::makeTempDir() + "\\log.txt";
  io::FileWriter first = io::CreateWriterToFile(path);
  io::FileWriter second = io::CreateWriterToFile(path);
  const io::FileWriter copyOfFirst = first;  // copies share the one open file
  EXPECT_EQ(first.Write("a").n, 1u);
  EXPECT_EQ(second.Write("bb").n, 2u);
  EXPECT_EQ(copyOfFirst.Write("ccc").n, 3u);
  // Each write goes to the end as it is at that moment: "a" at 0, "bb" at 1, "ccc" at 3. A
  // position remembered by the first writer would have put "ccc" over "bb".
  EXPECT_EQ(readFile(path), "abbccc");
  // Closes the file for `first` as well, so three writers need two closes.
  EXPECT_TRUE(copyOfFirst.Close());
  EXPECT_TRUE(second.Close());
}

}  // namespace
