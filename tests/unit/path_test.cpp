#include "platform/path.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* in;
  const char* want;
};

TEST(PathClean, Table) {
  const Case cases[] = {
      {"C:\\App\\4.0.1\\..", "C:\\App"},
      {"C:/App//4.0.1/./x", "C:\\App\\4.0.1\\x"},
      {"C:\\..\\x", "C:\\x"},
      {"C:", "C:."},
      {"C:..\\x", "C:..\\x"},
      {"", "."},
      {"a\\..\\..\\b", "..\\b"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"//host/share/x/..", "\\\\host\\share\\"},
      {"C:\\", "C:\\"},
      {"\\", "\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::path::clean(c.in), c.want) << "clean(" << c.in << ")";
}

}  // namespace
