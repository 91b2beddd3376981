/*
 * Compares the two start scripts that updater::startScripts writes for a version directory, one
 * for that directory and one for its parent, with scripts spelled out here. The path decides the
 * form: plain ASCII is written in full, anything else is found from the script's own folder at run
 * time. Directories that neither form can express must give an error.
 */
#include "updater/updater/start_script.h"

#include <gtest/gtest.h>

namespace {

// Both forms, spelled out apart from the program: the three lines with LF CR between them and
// no line end after the last.
std::string withPath(const std::string& assignment) {
  // In VBScript """" is a string of one double quote, so the path is run in quotes and its blanks
  // do not split it. The line end stands in a literal of its own because C is a hex digit: "\x0dC"
  // would be read as one escape.
  return "dim path\x0a\x0dpath = " + assignment +
         "\x0a\x0d"
         "CreateObject(\"Wscript.Shell\").Run \"\"\"\" & path & \"\"\"\" , 0, False";
}
// The folder is looked up when the script runs, so its characters outside ASCII never enter the
// script text.
const std::string kOwnFolder =
    "CreateObject(\"Scripting.FileSystemObject\").GetParentFolderName(WScript.ScriptFullName) & ";

TEST(StartScripts, AsciiPathIsWrittenIntoBothFromOwnFolderOtherwise) {
  const struct {
    const char* name;
    std::string directory;
    std::string version, root;
  } cases[] = {
      {"ASCII", "C:\\App\\2.0", withPath("\"C:\\App\\2.0\\updater.exe\""),
       withPath("\"C:\\App\\2.0\\updater.exe\"")},
      {"ASCII with blanks", "C:\\Program Files\\My App\\2.0 beta",
       withPath("\"C:\\Program Files\\My App\\2.0 beta\\updater.exe\""),
       withPath("\"C:\\Program Files\\My App\\2.0 beta\\updater.exe\"")},
      {"Latin-1", "C:\\Users\\J\xC3\xBCrgen\\App\\2.0", withPath(kOwnFolder + "\"\\updater.exe\""),
       withPath(kOwnFolder + "\"\\2.0\\updater.exe\"")},
      {"Cyrillic and slash", "C:/Users/\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB3\xD0\xB5\xD0\xB9/2.0",
       withPath(kOwnFolder + "\"\\updater.exe\""), withPath(kOwnFolder + "\"\\2.0\\updater.exe\"")},
      {"CJK and blanks", "\\\\server\\share\\\xE6\x9D\x8E \xE6\x97\xA5\xE6\x9C\xAC\\7.2 rc",
       withPath(kOwnFolder + "\"\\updater.exe\""), withPath(kOwnFolder + "\"\\7.2 rc\\updater.exe\"")},
  };
  for (const auto& c : cases) {
    const platform::Result<updater::StartScripts> s = updater::startScripts(c.directory);
    ASSERT_TRUE(s) << c.name << ": " << s.error().message();
    EXPECT_EQ(s->version, c.version) << c.name;
    EXPECT_EQ(s->root, c.root) << c.name;
  }
}

TEST(StartScripts, PathNoScriptCanNameIsRefused) {
  const struct {
    const char* name;
    std::string directory;
    std::string error;
  } cases[] = {
      {"double quote", "C:\\a\"b\\2.0",
       "start script: no script can start the updater in \"C:\\\\a\\\"b\\\\2.0\": its path holds a double "
       "quote or "
       "a control character"},
      {"line feed", "C:\\a\nb\\2.0",
       "start script: no script can start the updater in \"C:\\\\a\\nb\\\\2.0\": its path holds a double "
       "quote or "
       "a control character"},
      {"tab beside non-ASCII", "C:\\J\xC3\xBCrgen\t\\2.0",
       "start script: no script can start the updater in \"C:\\\\J\xC3\xBCrgen\\t\\\\2.0\": its path holds a "
       "double quote or a control character"},
      {"version outside ASCII", "C:\\App\\\xC3\x89t\xC3\xA9",
       "start script: no script can start the updater in \"C:\\\\App\\\\\xC3\x89t\xC3\xA9\": its name holds "
       "a "
       "character outside ASCII"},
  };
  for (const auto& c : cases) {
    const platform::Result<updater::StartScripts> s = updater::startScripts(c.directory);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().message(), c.error) << c.name;
  }
}

}  // namespace
