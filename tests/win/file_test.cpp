#include "updater/file/file.h"

#include <gtest/gtest.h>

#include "support/winsupport.h"

namespace {

TEST(Exists, FileDirectoryMissingEmpty) {
  const std::string dir = testsupport::makeTempDir();
  testsupport::writeFile(dir + "\\f.txt", "x");
  EXPECT_TRUE(file::Exists(dir));
  EXPECT_TRUE(file::Exists(dir + "\\f.txt"));
  EXPECT_FALSE(file::Exists(dir + "\\missing"));
  EXPECT_FALSE(file::Exists(""));
}

}  // namespace
