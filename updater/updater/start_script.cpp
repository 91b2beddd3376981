#include "updater/updater/start_script.h"

#include "platform/json.h"
#include "platform/text.h"

namespace updater {

namespace {

// Declares path, assigns it `pathValue` and starts what it names without a window and without
// waiting. The lines are separated by LF CR, in that order, and the last has no line end.
std::string script(std::string_view pathValue) {
  return "dim path\n\rpath = " + std::string(pathValue) +
         "\n\r"
         "CreateObject(\"Wscript.Shell\").Run \"\"\"\" & path & \"\"\"\" , 0, False";
}

// A VBScript string literal of `text`, which holds no double quote.
std::string literal(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

// The folder that holds the running script. The Script Host reads a script without a byte-order
// mark in the ANSI code page, so a path outside ASCII cannot be spelled in the script; the Host
// reports its own location in full Unicode.
constexpr std::string_view kOwnFolder =
    "CreateObject(\"Scripting.FileSystemObject\").GetParentFolderName(WScript.ScriptFullName)";

}  // namespace

platform::Result<StartScripts> startScripts(std::string_view appDirectory) {
  auto refuse = [&](std::string_view why) {
    return platform::fail("start script: no script can start the updater in " +
                          platform::json::quote(appDirectory) + ": " + std::string(why));
  };
  for (unsigned char c : appDirectory)
    if (c < 0x20 || c == 0x7f || c == '"')
      return refuse("its path holds a double quote or a control character");
  if (platform::isAscii(appDirectory)) {
    const std::string text = script(literal(std::string(appDirectory) + "\\updater.exe"));
    return StartScripts{text, text};
  }
  const std::string_view name = appDirectory.substr(appDirectory.find_last_of("\\/") + 1);
  if (!platform::isAscii(name)) return refuse("its name holds a character outside ASCII");
  const std::string fromOwnFolder = std::string(kOwnFolder) + " & ";
  return StartScripts{
      script(fromOwnFolder + literal("\\updater.exe")),
      script(fromOwnFolder + literal(std::string("\\").append(name).append("\\updater.exe")))};
}

}  // namespace updater
