/*
 * Checks the sentence that platform::describeFault builds from an exception code, the address it
 * happened at and, for an access violation, the kind and target of the access.
 */
#include "platform/fault.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Fault;

TEST(FaultText, KindCodeAndAddresses) {
  struct Case {
    const char* name;
    Fault fault;
    std::string want;
  };
  // The first number of Access picks the verb: 0 reading, 1 writing, 8 executing. Without an
  // Access the code picks the words, and one without a name still reports its number and address.
  // Numbers are padded to eight hex digits, so address 0 reads 0x00000000.
  const Case cases[] = {
      {"null pointer write",
       {0xC0000005, 0x0040165b, Fault::Access{1, 0}},
       "runtime error: access violation writing address 0x00000000 (exception 0xc0000005 at 0x0040165b)"},
      {"read",
       {0xC0000005, 0x00401000, Fault::Access{0, 0xdeadbeef}},
       "runtime error: access violation reading address 0xdeadbeef (exception 0xc0000005 at 0x00401000)"},
      {"execution prevented",
       {0xC0000005, 0x12345678, Fault::Access{8, 0x12345678}},
       "runtime error: access violation executing address 0x12345678 (exception 0xc0000005 at 0x12345678)"},
      {"stack overflow",
       {0xC00000FD, 0x00402476, std::nullopt},
       "runtime error: stack overflow (exception 0xc00000fd at 0x00402476)"},
      {"division by zero",
       {0xC0000094, 0x00401a30, std::nullopt},
       "runtime error: integer division by zero (exception 0xc0000094 at 0x00401a30)"},
      {"a code without a name",
       {0xE0434352, 0x7b012345, std::nullopt},
       "runtime error: exception (exception 0xe0434352 at 0x7b012345)"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::describeFault(c.fault), c.want) << c.name;
}

}  // namespace
