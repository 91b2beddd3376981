/*
 * Pins how the updater treats text it does not control: the JSON manifest, the version name taken
 * from it, and messages bound for the log. Decoded records are flattened by show and compared as
 * one string, while failures are compared by the start of their error text. The later tests go
 * below decodeManifest, to the platform::json record matching and quoting, and end with the log
 * line format. A rule shared by the error and log tests is that outside text must not start a new
 * line.
 */
#include "updater/updater/manifest.h"

#include <gtest/gtest.h>

#include "platform/json.h"
#include "platform/text.h"
#include "updater/updater/log_line.h"

namespace {

using updater::decodeManifest;
using updater::Package;

// The fields in order: Name, Version, ManifestUrl, Mac.Url, Win.Url.
std::string show(const Package& p) {
  // The separators stay when fields are empty, so an untouched Package shows as "||||" and a value
  // that lands in the wrong field is seen.
  return p.Name + "|" + p.Version + "|" + p.ManifestUrl + "|" + p.Packages.Mac.Url + "|" + p.Packages.Win.Url;
}

TEST(Manifest, DecodesTheRecord) {
  struct Case {
    const char* name;
    std::string json;
    const char* want;
  };
  // Members are applied in document order onto one record that starts empty, so the last value
  // given to a field wins. null changes nothing, and a repeated object merges: after Win "w" and
  // Mac "m1", a second Packages with only Mac "m2" leaves "m2" and "w".
  const Case cases[] = {
      {"full",
       R"({"Name":"Kerovandel","Version":"4.2","ManifestUrl":"m","Packages":{"Mac":{"Url":"mac"},"Win":{"Url":"win"}}})",
       "Kerovandel|4.2|m|mac|win"},
      {"null document", "null", "||||"},
      {"white space around", " \t\r\n{\"Version\":\"1\"}\n\r\t ", "|1|||"},
      {"empty object", "{}", "||||"},
      {"escapes decoded", R"({"Version":"a\"\\\/\u00e9\ud83d\ude00\n"})",
       "|a\"\\/\xC3\xA9\xF0\x9F\x98\x80\n|||"},
      {"letter case of keys", R"({"vErSiOn":"2","NAME":"n","packages":{"WIN":{"url":"w"}}})", "n|2|||w"},
      {"Unicode folding of keys", "{\"VER\xC5\xBFION\":\"2\"}", "|2|||"},  // U+017F long s
      {"later duplicate wins", R"({"Version":"1","Version":"2"})", "|2|||"},
      {"later case variant wins", R"({"Version":"1","version":"2"})", "|2|||"},
      {"later exact key wins", R"({"version":"2","Version":"1"})", "|1|||"},
      {"null keeps the value",
       R"({"Version":"1","Version":null,"Packages":{"Win":{"Url":"w"}},"Packages":null})", "|1|||w"},
      {"repeated object fills the same record",
       R"({"Packages":{"Win":{"Url":"w"},"Mac":{"Url":"m1"}},"Packages":{"Mac":{"Url":"m2"}}})", "|||m2|w"},
      {"null members", R"({"Name":null,"Packages":{"Mac":null,"Win":{"Url":null}}})", "||||"},
      {"unknown keys of every kind",
       R"({"x":[1,[2,{"Version":"no"}],{}],"y":{"Version":"no","z":{"a":[]}},"n":-1.5e300,"t":true,"f":false,)"
       R"("nil":null,"s":"str","Version":"2","Packages":{"Linux":{"Url":"no"},"Win":{"Url":"w","Size":3}}})",
       "|2|||w"},
      {"a near miss is unknown", R"({"Versions":1,"Ver sion":[],"Version ":{}})", "||||"},
      {"deeply nested unknown value", "{\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}",
       "||||"},
  };
  for (const Case& c : cases) {
    const platform::Result<Package> p = decodeManifest(c.json);
    // ASSERT, not EXPECT: the next line dereferences p, which holds no Package after a failure.
    ASSERT_TRUE(p) << c.name << ": " << p.error().message();
    EXPECT_EQ(show(*p), c.want) << c.name;
  }
}

TEST(Manifest, FailsToDecode) {
  struct Case {
    const char* name;
    std::string json;
    const char* error;  // the start of the error text
  };
  // A type error names the JSON kind found and the dotted path of the field, as in
  // Package.Packages.Mac.Url. Syntax outranks types: {"Version":2, has a number where a string
  // belongs, yet the cut-off object is what gets reported.
  const Case cases[] = {
      {"empty body", "", "json: "},
      {"only white space", " \n", "json: "},
      {"HTML page", "<html><body>404 not found</body></html>", "json: parse error at line 1, column 1"},
      {"byte-order mark", "\xEF\xBB\xBF{\"Version\":\"2\"}", "json: a byte-order mark"},
      {"text after the value", "{\"Version\":\"2\"} x", "json: parse error"},
      {"a second value", "{} {}", "json: parse error"},
      {"cut short", "{\"Version\":\"2\"", "json: parse error"},
      {"comment", "{/* c */}", "json: parse error"},
      {"trailing comma", "{\"Version\":\"2\",}", "json: parse error"},
      {"number as version", R"({"Version":2})",
       "json: cannot decode number into Package.Version: want string"},
      {"number as name", R"({"Name":1,"Version":"2"})", "json: cannot decode number into Package.Name"},
      {"boolean as text", R"({"ManifestUrl":true})", "json: cannot decode boolean into Package.ManifestUrl"},
      {"object as text", R"({"Version":{}})", "json: cannot decode object into Package.Version"},
      {"array as text", R"({"Version":["2"]})", "json: cannot decode array into Package.Version"},
      {"string as object", R"({"Packages":"w"})",
       "json: cannot decode string into Package.Packages: want object"},
      {"array as object", R"({"Packages":{"Win":[]}})",
       "json: cannot decode array into Package.Packages.Win"},
      {"nested text field", R"({"Packages":{"Mac":{"Url":0}}})",
       "json: cannot decode number into Package.Packages.Mac.Url"},
      {"array document", "[]", "json: cannot decode array into Package: want object or null"},
      {"string document", "\"2\"", "json: cannot decode string into Package"},
      {"number document", "2", "json: cannot decode number into Package"},
      {"boolean document", "true", "json: cannot decode boolean into Package"},
      {"syntax error after a type error", R"({"Version":2,)", "json: parse error"},
      {"invalid UTF-8", "{\"Version\":\"\xFF\"}", "json: parse error"},
  };
  for (const Case& c : cases) {
    const platform::Result<Package> p = decodeManifest(c.json);
    ASSERT_FALSE(p) << c.name;
    EXPECT_TRUE(p.error().message().starts_with(c.error)) << c.name << ": " << p.error().message();
  }
}

TEST(Manifest, ErrorTextIsOneBoundedLine) {
  // An unterminated string that holds line ends and megabytes: the reader's text quotes it.
  const std::string body = "{\"Version\":\"" + std::string(3, '\n') + std::string(1 << 20, 'x');
  const platform::Result<Package> p = decodeManifest(body);
  ASSERT_FALSE(p);
  // The three line feeds of the body lie within what the reader quotes, so they would show up here
  // if they were passed on raw.
  EXPECT_EQ(p.error().message().find('\n'), std::string::npos);
  // For ASCII text the cut gives 6 + 300 + 3 = 309 bytes, "json: " and "..." included; 400 leaves
  // some slack above that.
  EXPECT_LT(p.error().message().size(), 400u);
}

TEST(Manifest, ErrorTextIsCutBetweenCharacters) {
  // A megabyte-long unterminated string of characters 1 to 4 bytes long, which the reader's
  // text quotes: the cut keeps 300 whole characters of that text.
  for (const std::string character : {"x", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    // Only whole characters are appended, so the body may pass 1 MiB by a byte or two but never
    // ends inside a character. Any broken character in the message therefore comes from the cut.
    std::string body = "{\"Version\":\"";
    while (body.size() < (1 << 20)) body += character;
    const platform::Result<Package> p = decodeManifest(body);
    ASSERT_FALSE(p);
    const std::string& text = p.error().message();
    const std::u32string chars = platform::decodeUtf8(text);
    // Decoding and encoding again must give back the same bytes, which half a character left at
    // the cut would not.
    EXPECT_EQ(platform::encodeUtf8(chars), text) << "not valid UTF-8: " << text;
    // Counted in characters, not bytes: 6 + 300 + 3 = 309 for each of the four, though their
    // messages differ in bytes.
    EXPECT_EQ(chars.size(), std::string("json: ").size() + 300 + std::string("...").size()) << text;
    EXPECT_TRUE(text.ends_with(character + "...")) << text;
  }
}

TEST(VersionName, OnlyAPlainDirectoryNameBesideTheCurrentOne) {
  // "con1" and "nul_2" only begin like device names, and the periods in "a..b" are not at the end,
  // so these pass.
  const char* accepted[] = {"2.0", "v1.0-beta", "1.0 x", ".hidden", "a..b", "con1", "nul_2"};
  for (const char* v : accepted) EXPECT_EQ(updater::versionNameProblem(v, "v1.0"), std::nullopt) << v;
  // "V1.0" is refused because it differs from the current "v1.0" in letter case alone, which on
  // Windows normally names the same directory. "con.2.0" is refused because a suffix does not free
  // a device name.
  const char* rejected[] = {"", ".", "..", "a\\b", "a/b", "a:b", "2.0.", "2.0 ", "V1.0", "2.0\n", "a\tb",
                            "a*b", "a?b", "a|b", "a<b", "a\"b", "NUL", "con.2.0", "COM1", "lpt9", "\x7f",
                            // outside ASCII: "Été", Cyrillic "версия", CJK "版本"
                            "\xC3\x89t\xC3\xA9", "\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8F",
                            "2.0-\xE7\x89\x88\xE6\x9C\xAC"};
  for (const char* v : rejected) {
    const std::optional<std::string> problem = updater::versionNameProblem(v, "v1.0");
    ASSERT_TRUE(problem) << v;
    // The name is quoted in the message, so "2.0\n" appears escaped and the problem text stays on
    // one line.
    EXPECT_TRUE(problem->starts_with("manifest version " + platform::json::quote(v) +
                                     " is not a valid version directory name: "))
        << *problem;
  }
  // Letter case under the Unicode simple mapping.
  EXPECT_TRUE(updater::versionNameProblem("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));
}

TEST(JsonRecord, ExactNameBeforeLetterCaseVariant) {
  // Two fields that differ only in letter case: each takes its exact key; another spelling
  // goes to the first declared.
  std::string lower, upper;
  // The record refers to lower and upper instead of holding values: decode writes through it, so
  // both strings must outlive r.
  const platform::json::Record r = platform::json::Record("R").text("url", lower).text("URL", upper);
  ASSERT_TRUE(platform::json::decode(R"({"URL":"a","url":"b"})", r));
  EXPECT_EQ(lower, "b");
  EXPECT_EQ(upper, "a");
  // The document has no second key, so upper keeps "a" from the decode before; a field that is not
  // mentioned is left alone.
  ASSERT_TRUE(platform::json::decode(R"({"Url":"c"})", r));
  EXPECT_EQ(lower, "c");
  EXPECT_EQ(upper, "a");
}

TEST(JsonQuote, EscapesWhatCouldBreakALine) {
  EXPECT_EQ(platform::json::quote("a\"b\\c\n\r\t\x01\x7f\xC3\xA9\xFF"),
            "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u007f\xC3\xA9\xEF\xBF\xBD\"");
}

TEST(LogLine, StampAndOneLineEnd) {
  // Year, month, day, hour, minute, second; single digits check the zero padding.
  const platform::sys::LocalTime t{2024, 3, 5, 4, 7, 9};
  struct Case {
    std::string message, want;
  };
  // One final line feed counts as the line's own end and is added if absent; all other control
  // characters are escaped. So "two\n\n" keeps its last line feed and shows the first as \n, and
  // the forged stamp stays within its line. The NUL is appended as a std::string because a literal
  // would end at it.
  const Case cases[] = {
      {"New version available 2.0", "New version available 2.0\n"},
      {"ends\n", "ends\n"},
      {"", "\n"},
      {"\n", "\n"},
      {"two\n\n", "two\\n\n"},
      {"a\r\n2000/01/01 00:00:00 forged\n", "a\\r\\n2000/01/01 00:00:00 forged\n"},
      {"bell\x07 tab\t escape\x1b del\x7f nul" + std::string(1, '\0'),
       "bell\\x07 tab\\t escape\\x1b del\\x7f nul\\x00\n"},
      {"ends\r\n", "ends\\r\n"},
      {"C:\\App \"x\" \xC3\xA9\xFF", "C:\\App \"x\" \xC3\xA9\xFF\n"},  // the rest unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(updater::formatLogLine(t, c.message), "2024/03/05 04:07:09 " + c.want) << c.message;
  }
  // The file date runs day, month, year, unlike the stamp in the line.
  EXPECT_EQ(updater::logFileDate(t), "05_03_2024");
}

}  // namespace
