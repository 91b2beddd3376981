#include "updater/updater/links.h"

#include "platform/path.h"
#include "platform/win32/fs.h"
#include "updater/file/file.h"
#include "updater/updater/settings.h"

namespace updater {

namespace fs = platform::fs;

namespace {

// The script's lines are separated by LF CR, in that order, and the last has no line end.
std::string updateScript(const std::string& directory) {
  return "dim path\n\r"
         "path = \"" +
         directory +
         "\\updater.exe\"\n\r"
         "CreateObject(\"Wscript.Shell\").Run \"\"\"\" & path & \"\"\"\" , 0, False";
}

void removeTemporary(const std::string& path) {
  // Only a file of that name is ours; a folder standing there is left alone.
  if (platform::Result<fs::FileInfo> info = fs::stat(path); info && !info->isDirectory) {
    static_cast<void>(fs::removeAll(path));
  }
}

// The root files are the application's only entry points, so they are never rewritten in place:
// the copy goes to a temporary file beside the target, which then replaces the old file in one
// step, once its bytes are on the disk. A cut-off pass or a power loss leaves either the old file
// or the new one, never a torn one.
platform::Result<void> replaceByCopy(const std::string& source, const std::string& target) {
  const std::string temporary = target + ".tmp";
  removeTemporary(temporary);  // left by a pass that was cut off; may be read-only
  bool replaced = false;
  return platform::deferIgnore(
      [&] {
        if (!replaced) removeTemporary(temporary);
      },
      [&]() -> platform::Result<void> {
        if (platform::Result<void> copied = file::Copy(source, temporary); !copied) return copied;
        if (platform::Result<void> synced = fs::syncFile(temporary); !synced) return synced;
        if (platform::Result<void> moved = fs::replaceFile(temporary, target); !moved) return moved;
        replaced = true;
        return {};
      });
}

}  // namespace

void makeLinks(const std::string& appDir) {
  const std::string source = appDir + "\\launcher.exe";
  const std::string destination = appDir + "\\..\\" + std::string(settings::AppExe);
  if (platform::Result<void> copied = replaceByCopy(source, destination); !copied) {
    platform::panic(std::move(copied.error()));
  }
}

void linkUpdaterLauncher(const std::string& appDirectory) {
  const std::string backupRunScriptPath = appDirectory + "\\update.vbs";
  fs::File script =
      platform::must(fs::open(backupRunScriptPath, {.read = true,
                                                    .write = true,
                                                    .disposition = fs::Disposition::CreateOrTruncate,
                                                    .share = fs::kShareRead | fs::kShareWrite}));
  platform::deferClose([&] { return script.close(); },
                       [&] {
                         if (fs::File::WriteResult w = script.write(updateScript(appDirectory)); w.error) {
                           platform::panic(std::move(*w.error));
                         }
                         const std::string rootScript = platform::path::dir(appDirectory) + "\\update.vbs";
                         static_cast<void>(replaceByCopy(backupRunScriptPath, rootScript));
                       });
}

}  // namespace updater
