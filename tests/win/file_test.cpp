/*
 * Runs file::Copy and file::Exists on real files. The copy table prepares either side as present,
 * missing or read-only, then checks the error text, the destination's content and its read-only
 * flag. In the failing cases the destination must be exactly as it was before.
 */
#include "updater/file/file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32/win.h"
#include "support/winsupport.h"

namespace {

using platform::win32::Handle;
using platform::win32::systemMessage;
using platform::win32::wide;
using testsupport::readFile;
using testsupport::writeFile;

// Keeps a missing file apart from an empty one, which readFile alone would not show.
std::optional<std::string> contentOf(const std::string& path) {
  if (!file::Exists(path)) return std::nullopt;
  return readFile(path);
}

bool isReadOnly(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would
  // count as read-only.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0;
}

void put(const std::string& path, const std::string& bytes, bool readOnly) {
  // The content goes in first, because a read-only file cannot be opened for writing.
  writeFile(path, bytes);
  if (readOnly) {
    ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY)) << path;
  }
}

TEST(Copy, Table) {
  // More than one pass of the copy buffer, and not a multiple of it.
  std::string big;
  // Stops at the first length of at least 102,407 bytes.
  for (int i = 0; big.size() < 100 * 1024 + 7; ++i) big += std::to_string(i) + ",";

  struct Side {
    std::optional<std::string> bytes;  // nullopt: missing
    bool readOnly = false;
  };
  struct Case {
    const char* name;
    Side src, dst;
    const char* failingStep;  // "source", "dst" or nullptr
    DWORD code;
    Side want;  // dst afterwards
  };
  // A shorter source must cut the old content off, and a read-only source passes its flag on to a
  // new destination.
  const Case cases[] = {
      {"missing destination", {big}, {}, nullptr, 0, {big}},
      {"longer destination", {"short"}, {"a much longer old content"}, nullptr, 0, {"short"}},
      {"read-only source", {"ro", true}, {}, nullptr, 0, {"ro", true}},
      {"read-only destination", {"new"}, {"old", true}, "dst", ERROR_ACCESS_DENIED, {"old", true}},
      {"missing source", {}, {}, "source", ERROR_FILE_NOT_FOUND, {}},
      {"missing source, destination there", {}, {"old"}, "source", ERROR_FILE_NOT_FOUND, {"old"}},
  };
  for (const Case& c : cases) {
    const std::string t = testsupport::makeTempDir();
    const std::string src = t + "\\src.bin";
    const std::string dst = t + "\\dst.bin";
    if (c.src.bytes) put(src, *c.src.bytes, c.src.readOnly);
    if (c.dst.bytes) put(dst, *c.dst.bytes, c.dst.readOnly);

    const platform::Result<void> r = file::Copy(src, dst);
    if (c.failingStep == nullptr) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message();
    } else {
      // The step that fails decides which of the two paths the message carries.
      const std::string path = std::string(c.failingStep) == "dst" ? dst : src;
      EXPECT_EQ(r ? "no error" : r.error().message(), "open " + path + ": " + systemMessage(c.code))
          << c.name;
    }
    EXPECT_EQ(contentOf(dst), c.want.bytes) << c.name;
    EXPECT_EQ(isReadOnly(dst), c.want.readOnly) << c.name;
  }
}

TEST(Copy, SourceHeldOpenForWritingByAnother) {
  const std::string t = testsupport::makeTempDir();
  const std::string src = t + "\\growing.log";
  // The writer shares reading only. Copy's own open must still allow for another's write access,
  // or it would end in a sharing violation.
  Handle writer(
      CreateFileW(wide(src).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr));
  ASSERT_TRUE(writer);
  DWORD put = 0;
  // Written but not closed: the six bytes are already visible to other handles.
  ASSERT_TRUE(WriteFile(writer.get(), "so far", 6, &put, nullptr));

  const platform::Result<void> r = file::Copy(src, t + "\\copy.log");
  EXPECT_TRUE(r) << r.error().message();
  EXPECT_EQ(readFile(t + "\\copy.log"), "so far");
}

TEST(Exists, FileDirectoryMissingEmpty) {
  const std::string dir = testsupport::makeTempDir();
  writeFile(dir + "\\f.txt", "x");
  EXPECT_TRUE(file::Exists(dir));
  EXPECT_TRUE(file::Exists(dir + "\\f.txt"));
  EXPECT_FALSE(file::Exists(dir + "\\missing"));
  // Here the parent is missing too, which Windows reports with a different code, but the answer is
  // the same.
  EXPECT_FALSE(file::Exists(dir + "\\missing\\deeper"));
  EXPECT_FALSE(file::Exists(""));
}

}  // namespace
