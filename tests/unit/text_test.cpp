/*
 * Pins down conversion between UTF-8 and UTF-16 and the case rules built on Unicode characters.
 * Windows names may hold unpaired surrogates, so the UTF-16 pair of functions must carry them
 * through unchanged, while the plain UTF-8 decoder and encoder replace them. The case tests
 * separate lower-casing from case-insensitive comparison, which give different answers for some
 * characters.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::equalFold;
using platform::toLowerSimple;
using platform::utf16ToUtf8;
using platform::utf8ToUtf16;

TEST(Utf, RoundTrip) {
  // The four characters take 1, 2, 3 and 4 bytes in UTF-8, and 1, 1, 1 and 2 units in UTF-16, so
  // each encoded length is covered, including a surrogate pair.
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € U+1F600
  const std::u16string utf16 = u"a\u00E9\u20AC\U0001F600";
  EXPECT_EQ(utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(utf16ToUtf8(utf16), utf8);
}

TEST(Utf, LoneSurrogatesFromWindowsSurviveTheRoundTrip) {
  const std::u16string names[] = {
      {char16_t(0xD800), u'a'},
      {u'a', char16_t(0xDC00)},
      {u'x', char16_t(0xDBFF)},
      {char16_t(0xDC00), char16_t(0xD800)},  // the wrong order is no pair
  };
  for (const std::u16string& n : names) EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(n)), n);
  // 0xD800 is encoded like any three-byte value: its bits 1101 100000 000000 become ED A0 80. The
  // literal is split because "\x80a" would be read as one longer hex escape.
  EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t(0xD800), u'a'}),
            "\xED\xA0\x80"
            "a");
}

TEST(Utf, InvalidUtf8BecomesReplacementPerByte) {
  struct Case {
    std::string in;
    std::u16string want;
  };
  const Case cases[] = {
      {"\xFF", u"\uFFFD"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},  // overlong
      {"\xE2\x82", u"\uFFFD\uFFFD"},  // cut short
      {"\xE2\x82"
       "A",
       u"\uFFFD\uFFFDA"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToUtf16(c.in), c.want);
  // Text that did not come from Windows has no surrogates.
  EXPECT_EQ(platform::decodeUtf8("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(platform::encodeUtf8(std::u32string{char32_t(0xD800)}), "\xEF\xBF\xBD");
}

// The result may be shorter than the input: U+0130 goes from two bytes to one, and U+1E9E from
// three to two. Callers cannot assume that byte offsets carry over.
TEST(Case, ToLowerSimple) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"TestApp", "testapp"},
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},  // ÄÖÜ
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},  // ΣΑΣ: no final-sigma rule
      {"\xC4\xB0", "i"},                                         // İ
      {"\xE1\xBA\x9E", "\xC3\x9F"},                              // ẞ
      {"\xC7\x85", "\xC7\x86"},                                  // ǅ (title case)
      {"\xE2\x84\xAA", "k"},                                     // Kelvin sign
      {"\xC3\x9F"
       "1.0-\xE2\x82\xAC",
       "\xC3\x9F"
       "1.0-\xE2\x82\xAC"},
  };
  for (const Case& c : cases) EXPECT_EQ(toLowerSimple(c.in), c.want) << c.in;
}

// Equality is not the same as equal lower-case forms. Final and capital sigma match although they
// lower-case to different letters, and U+0130 does not match "i" although it lower-cases to it.
TEST(Case, EqualFold) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  const Case cases[] = {
      {"4.0.1-Beta", "4.0.1-beta", true},
      {"Stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E",
       true},
      {"\xC3\x9F", "ss", false},       // simple folding only
      {"\xCF\x82", "\xCE\xA3", true},  // ς Σ
      {"\xE2\x84\xAA", "K", true},     // Kelvin sign
      {"\xC4\xB0", "i", false},        // İ folds to nothing simple
      {"\xC7\x84", "\xC7\x85", true},  // Ǆ ǅ
      {"a", "ab", false},
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(equalFold(c.a, c.b), c.want) << c.a << " / " << c.b;
}

}  // namespace
