/*
 * Pins how a command line is cut into words and how words are quoted to survive that cut. The
 * table fixes the splitter's behaviour first; the round trip then uses that splitter to judge the
 * quoting and joining, so a change to split can fail both kinds of test.
 */
#include "platform/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace cmdline = platform::cmdline;
using Words = std::vector<std::string>;

TEST(CmdlineSplit, Table) {
  struct Case {
    const char* line;
    Words want;
  };
  // C++ escapes double up here: the entry for three backslashes and a quote is the line a\\\"b.
  // The first two backslashes give one, the third makes the quote literal, and the word is a\"b.
  const Case cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  a   ", {"a"}},
      {"\"C:\\App\\4.0.1\\updater.exe\" x", {"C:\\App\\4.0.1\\updater.exe", "x"}},
      {"C:\\App\\4.0.1\\updater.exe", {"C:\\App\\4.0.1\\updater.exe"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"a\tb\"", {"a\tb"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"unterminated x", {"unterminated x"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      // Backslashes are literal unless a run of them ends at a double quote.
      {"a\\\\b\\", {"a\\\\b\\"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"\"a\\\\\" b", {"a\\", "b"}},
      {"\"a\\\" b\"", {"a\" b"}},
      // Two double quotes inside a quoted stretch give one and close the stretch.
      {"\"a\"\"b c\"", {"a\"b", "c"}},
      {"\"\"\"\"", {"\""}},
      {"\"a\"\"\"", {"a\""}},
      // Outside a quoted stretch they open and close an empty one.
      {"a\"\"b", {"ab"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cmdline::split(c.line), c.want) << "split(" << c.line << ")";
}

TEST(CmdlineQuote, LeavesPlainWordsAlone) {
  EXPECT_EQ(cmdline::quote("test"), "test");
  EXPECT_EQ(cmdline::quote("C:\\App\\x.exe"), "C:\\App\\x.exe");
  // An empty word needs its quotes, because a bare one would vanish from the line when it is
  // split.
  EXPECT_EQ(cmdline::quote(""), "\"\"");
  EXPECT_EQ(cmdline::quote("a b"), "\"a b\"");
}

TEST(CmdlineQuote, RoundTripsThroughSplit) {
  const Words words = {
      "",
      "a",
      "a b",
      "a\tb",
      "a\"b",
      "\"",
      "\"\"",
      "a\\b",
      "a\\",
      "a\\\\",
      "a b\\",
      "a b\\\\",
      "\\\"",
      "a\\\\\"b",
      "\\\\\" \\",
      "--uninstallApplication",
      "C:\\Program Files\\App\\",
      "x\"\" y",
  };
  for (const std::string& w : words) {
    EXPECT_EQ(cmdline::split(cmdline::quote(w)), Words{w}) << "quote(" << w << ") = " << cmdline::quote(w);
  }
  // Joined words have neighbours, so a quote that closes too late would swallow the next word,
  // which the single-word check above cannot show.
  EXPECT_EQ(cmdline::split(cmdline::join(words)), words);
}

}  // namespace
