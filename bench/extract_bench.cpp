// Times one ExtractArchive call: extract_bench ARCHIVE DESTINATION [sync]
// With "sync", the time includes flushing every extracted file to the disk afterwards, as the
// installation does. Prints "<seconds> <bytes extracted>" on success, the failure's text (status
// 1) otherwise.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/win32/entry.h"
#include "platform/win32/fs.h"
#include "platform/win32/sys.h"
#include "platform/win32/zip_file.h"
#include "platform/zip.h"
#include "updater/archive/archive.h"

int main() {
  return platform::runMain([] {
    const std::vector<std::string> args = platform::sys::arguments();
    if (args.size() != 3 && !(args.size() == 4 && args[3] == "sync")) {
      platform::sys::writeStderr("usage: extract_bench ARCHIVE DESTINATION [sync]\n");
      return 2;
    }
    std::uint64_t bytes = 0;
    {
      platform::zip::Reader reader = platform::must(platform::zip::openFile(args[1]));
      for (const platform::zip::Entry& e : reader.entries()) bytes += e.uncompressedSize;
    }
    const auto start = std::chrono::steady_clock::now();
    platform::Result<void> r = archive::ExtractManager{}.ExtractArchive(args[1], args[2]);
    if (r && args.size() == 4) r = platform::fs::syncTree(args[2]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!r) {
      platform::sys::writeStdout(r.error().message() + "\n");
      return 1;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%.3f %llu\n", took.count(), static_cast<unsigned long long>(bytes));
    platform::sys::writeStdout(line);
    return 0;
  });
}
