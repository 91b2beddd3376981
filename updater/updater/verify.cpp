#include "updater/updater/verify.h"

#include <vector>

#include "platform/path.h"
#include "platform/win32/fs.h"
#include "platform/win32/run.h"
#include "platform/win32/signature.h"
#include "platform/win32/sys.h"
#include "updater/archive/archive.h"
#include "updater/directory/directory.h"
#include "updater/file/file.h"
#include "updater/updater/settings.h"

namespace updater {

namespace {

namespace fs = platform::fs;
namespace signature = platform::signature;
using platform::Error;
using platform::panic;

// "[111 107]": the output as decimal byte values.
std::string byteList(const std::string& bytes) {
  std::string text = "[";
  for (const char c : bytes) {
    // A text longer than the bracket already holds a number, so spaces fall only between numbers
    // and empty output gives "[]".
    if (text.size() > 1) text += ' ';
    // Without the cast, byte 255 would print as -1 where char is signed.
    text += std::to_string(static_cast<unsigned char>(c));
  }
  return text + "]";
}

std::string faultText(const std::string& what, const signature::Failure& failure) {
  std::string text = "code signature of " + what + " is ";
  text += failure.kind == signature::Failure::Missing ? "missing" : "invalid";
  if (!failure.detail.empty()) text += ": " + failure.detail;
  return text;
}

// Every file must carry a valid signature of the running updater's own signer. Each checked
// file is held open against writing and deletion from its check on, so what later runs from
// the scratch folder is what was checked, and the installed copies can be compared with it.
void checkSignatures(const std::string& tempDir, const std::vector<std::string>& names,
                     CheckedPrograms& held) {
  const std::string self = platform::sys::executablePath();
  const auto reference = signature::verifyFile(self);
  if (!reference) panic(Error(faultText("the running updater " + self, reference.error())));
  for (const std::string& name : names) {
    const std::string path = tempDir + "\\" + name;
    fs::OpenMode mode;
    mode.read = true;
    mode.share = fs::kShareRead;
    platform::Result<fs::File> lock = fs::open(path, mode);
    if (!lock) panic(Error(faultText(path, {signature::Failure::Missing, lock.error().message()})));
    held.names.push_back(name);
    held.files.push_back(std::move(*lock));
    const auto signer = signature::verifyFile(path);
    if (!signer) panic(Error(faultText(path, signer.error())));
    if (*signer != *reference) {
      panic(Error("code signature of " + path + " is from another signer than the running updater's"));
    }
  }
}

}  // namespace

platform::Result<void> CheckedPrograms::close() {
  platform::Result<void> first;
  for (fs::File& f : files) {
    if (platform::Result<void> r = f.close(); !r && first) first = r;
  }
  return first;
}

void verifyUpdate(const std::string& archivePath, VersionInfo versionInfo, CheckedPrograms& checked) {
  const std::string tempDir =
      platform::path::dir(archivePath) + "\\version_" + versionInfo.Version + "_files";
  static_cast<void>(directory::RemoveDirectory(tempDir));
  static_cast<void>(fs::makeDirectory(tempDir));
  platform::must(archive::ExtractManager{}.ExtractArchive(archivePath, tempDir));

  const std::string updaterPath = tempDir + "\\updater.exe";
  const std::string launcherPath = tempDir + "\\launcher.exe";
  if (!file::Exists(updaterPath) || !file::Exists(launcherPath)) {
    panic(Error("no updater.exe or launcher.exe found it archive"));
  }
  // The launcher starts the main executable and "fendrolix.exe" is flagged to run as
  // administrator: they are held to the same signer as the two programs tested here.
  std::vector<std::string> signedNames{"updater.exe", "launcher.exe",
                                       std::string(settings::AppName) + ".exe"};
  if (file::Exists(tempDir + "\\fendrolix.exe")) {
    signedNames.push_back("fendrolix.exe");
  } else {
    checked.absent.push_back("fendrolix.exe");
  }

  checkSignatures(tempDir, signedNames, checked);
  testApp(updaterPath, "test", "ok");
  testApp(launcherPath, "test", "ok");
}

void testApp(const std::string& appPath, const std::string& appFlag, const std::string& expectedOutput,
             std::chrono::milliseconds limit) {
  const platform::run::Outcome run = platform::run::collect(appPath, {appFlag}, limit);
  if (run.error) {
    panic(Error("Error running " + appPath + appFlag + " " + run.error->message() + ", out - " +
                byteList(run.out)));
  }
  // The match is exact, so "ok" followed by a line break fails.
  if (run.out != expectedOutput) panic(Error("Wrong output from " + appPath + ", " + run.out));
}

}  // namespace updater
