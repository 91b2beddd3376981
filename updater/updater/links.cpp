#include "updater/updater/links.h"

#include "platform/path.h"
#include "platform/win32/fs.h"
#include "updater/file/file.h"
#include "updater/updater/settings.h"
#include "updater/updater/start_script.h"

namespace updater {

namespace fs = platform::fs;

namespace {

void removeTemporary(const std::string& path) {
  // Only a file of that name is ours; a folder standing there is left alone.
  if (platform::Result<fs::FileInfo> info = fs::stat(path); info && !info->isDirectory) {
    static_cast<void>(fs::removeAll(path));
  }
}

// The root files are the application's only entry points, so they are never rewritten in place:
// `fill` writes the new file to a temporary beside the target, which then replaces the old file
// in one step, once its bytes are on the disk. A cut-off pass or a power loss leaves either the
// old file or the new one, never a torn one.
template <class Fill>
platform::Result<void> replaceDurably(const std::string& target, Fill&& fill) {
  const std::string temporary = target + ".tmp";
  removeTemporary(temporary);  // left by a pass that was cut off; may be read-only
  bool replaced = false;
  return platform::deferIgnore(
      [&] {
        if (!replaced) removeTemporary(temporary);
      },
      [&]() -> platform::Result<void> {
        if (platform::Result<void> filled = fill(temporary); !filled) return filled;
        if (platform::Result<void> synced = fs::syncFile(temporary); !synced) return synced;
        if (platform::Result<void> moved = fs::replaceFile(temporary, target); !moved) return moved;
        replaced = true;
        return {};
      });
}

// Creates or truncates `path` and writes `bytes` into it. Panics when it cannot be closed.
platform::Result<void> writeFile(const std::string& path, std::string_view bytes) {
  platform::Result<fs::File> f =
      fs::open(path, {.write = true, .disposition = fs::Disposition::CreateOrTruncate});
  if (!f) return platform::fail(f.error());
  return platform::deferClose([&] { return f->close(); },
                              [&]() -> platform::Result<void> {
                                if (fs::File::WriteResult w = f->write(bytes); w.error)
                                  return platform::fail(*w.error);
                                return {};
                              });
}

}  // namespace

void makeLinks(const std::string& appDir) {
  const std::string source = appDir + "\\launcher.exe";
  const std::string destination = appDir + "\\..\\" + std::string(settings::AppExe);
  // The root launcher is switched only to a version that the start script can follow.
  platform::must(startScripts(appDir));
  if (platform::Result<void> copied = replaceDurably(
          destination, [&](const std::string& temporary) { return file::Copy(source, temporary); });
      !copied) {
    platform::panic(std::move(copied.error()));
  }
}

void linkUpdaterLauncher(const std::string& appDirectory) {
  const StartScripts scripts = platform::must(startScripts(appDirectory));
  const std::string backupRunScriptPath = appDirectory + "\\update.vbs";
  fs::File script =
      platform::must(fs::open(backupRunScriptPath, {.read = true,
                                                    .write = true,
                                                    .disposition = fs::Disposition::CreateOrTruncate,
                                                    .share = fs::kShareRead | fs::kShareWrite}));
  platform::deferClose([&] { return script.close(); },
                       [&] {
                         if (fs::File::WriteResult w = script.write(scripts.version); w.error) {
                           platform::panic(std::move(*w.error));
                         }
                         const std::string rootScript = platform::path::dir(appDirectory) + "\\update.vbs";
                         static_cast<void>(replaceDurably(rootScript, [&](const std::string& temporary) {
                           return writeFile(temporary, scripts.root);
                         }));
                       });
}

}  // namespace updater
