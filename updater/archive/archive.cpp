#include "updater/archive/archive.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/path.h"
#include "platform/win32/fs.h"
#include "platform/win32/zip_file.h"
#include "updater/directory/directory.h"

namespace archive {

namespace {

namespace fs = platform::fs;
namespace zip = platform::zip;
using platform::Result;

constexpr std::size_t kCopyBufferSize = 256 * 1024;

// An absolute, network or drive-qualified name, "/" and "\" both read as separators.
bool isRootedName(std::string_view name) {
  // So "/x", "\\server\x" and "C:x" count as rooted, while "a/b" doesn't.
  return (!name.empty() && platform::path::isSeparator(name[0])) || platform::path::hasDriveLetter(name);
}

// The destination itself, or a path below it; letter case counts.
bool liesInside(const std::string& path, const std::string& cleanDst) {
  if (path == cleanDst) return true;
  std::string prefix = cleanDst;
  // The separator keeps "C:\out" from matching "C:\outside\f". A drive's root such as "C:\"
  // already ends in one and gets no second.
  if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
  return path.starts_with(prefix);
}

// An entry lands where its name says, as a plain file or directory, or it is refused before
// anything of it is created. Both unpacks of a package go through here, so that what is
// installed is what was checked.
Result<void> checkName(const std::string& name, const std::string& path, const std::string& cleanDst) {
  const std::string quoted = platform::json::quote(name);
  // Windows ends a name at a NUL byte, so it would open another path than the one checked.
  const bool hasNul = name.find('\0') != std::string::npos;
  if (hasNul || isRootedName(name) || !liesInside(path, cleanDst)) {
    return platform::fail("illegal file path in archive: " + quoted +
                          " lies outside the destination directory");
  }
  // Windows drops trailing periods and blanks, except in the extended-length form that long paths
  // take: the scratch folder and the version directory could see different files.
  if (const std::optional<platform::path::NameProblem> problem = platform::path::windowsNameProblem(name)) {
    return platform::fail("illegal file path in archive: " + quoted + " is not a plain name on Windows: " +
                          platform::json::quote(problem->component) + " " + std::string(problem->why));
  }
  return {};
}

Result<void> copyData(zip::EntryReader& from, fs::File& to, std::vector<char>& buffer) {
  for (;;) {
    Result<std::size_t> n = from.read(buffer.data(), buffer.size());
    if (!n) return platform::fail(n.error());
    // Zero bytes read means the end of the entry's data.
    if (*n == 0) return {};
    fs::File::WriteResult w = to.write(std::string_view(buffer.data(), *n));
    if (w.error) return platform::fail(*w.error);
  }
}

// One file entry: its data is closed after the destination file, a close failure is a panic.
Result<void> extractFile(zip::Reader& reader, const zip::Entry& entry, const std::string& path,
                         std::vector<char>& buffer) {
  Result<zip::EntryReader> rc = reader.openEntry(entry);
  if (!rc) return platform::fail(rc.error());
  return platform::deferClose([&] { return rc->close(); },
                              [&]() -> Result<void> {
                                // Permission bits are not applied on Windows: always a plain writable file.
                                fs::OpenMode mode;
                                mode.write = true;
                                mode.disposition = fs::Disposition::CreateOrTruncate;
                                Result<fs::File> file = fs::open(path, mode);
                                if (!file) return platform::fail(file.error());
                                return platform::deferClose([&] { return file->close(); },
                                                            [&] { return copyData(*rc, *file, buffer); });
                              });
}

// Runs `body` on the open archive, which is closed on every way out; a close failure is a panic.
template <class Body>
Result<void> withArchive(const std::string& archiveFilename, Body body) {
  Result<zip::Reader> reader = zip::openFile(archiveFilename);
  if (!reader) return platform::fail(reader.error());
  auto closeReader = [&]() -> Result<void> {
    if (Result<void> r = reader->close(); !r)
      platform::panic("Err closing zip reader : " + r.error().message());
    return {};
  };
  return platform::deferClose(closeReader, [&] { return body(*reader); });
}

}  // namespace

Result<void> ExtractManager::ExtractArchive(const std::string& archiveFilename,
                                            const std::string& dstDir) const {
  if (fs::stat(dstDir)) {
    if (Result<void> r = directory::RemoveDirectory(dstDir); !r) return r;
  }
  if (Result<void> r = directory::CreateDirectory(dstDir, 0755); !r) return r;

  return withArchive(archiveFilename, [&](zip::Reader& reader) -> Result<void> {
    const std::string cleanDst = platform::path::clean(dstDir);
    std::vector<char> buffer(kCopyBufferSize);
    for (const zip::Entry& entry : reader.entries()) {
      const std::string path = platform::path::join(dstDir, entry.name);
      if (Result<void> r = checkName(entry.name, path, cleanDst); !r) return r;
      if (entry.isDirectory()) {
        static_cast<void>(directory::CreateDirectory(path, entry.permissions()));
        continue;
      }
      if (Result<void> r = extractFile(reader, entry, path, buffer); !r) return r;
    }
    return {};
  });
}

Result<std::vector<std::string>> EntryPaths(const std::string& archiveFilename) {
  std::vector<std::string> paths;
  Result<void> read = withArchive(archiveFilename, [&](zip::Reader& reader) -> Result<void> {
    for (const zip::Entry& entry : reader.entries()) {
      const std::string path = platform::path::clean(entry.name);
      if (path == ".") continue;  // the destination itself
      for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
        paths.push_back(path.substr(0, at));
      paths.push_back(path);
    }
    return {};
  });
  if (!read) return platform::fail(read.error());
  return paths;
}

}  // namespace archive
