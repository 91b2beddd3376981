/*
 * Copies one file over another through a fixed buffer and tests whether a path exists. Copy nests
 * two deferred closes, so the destination is closed before the source on every return. A failure
 * midway leaves the destination truncated or partly written, which is why replaceByCopy in
 * links.cpp copies to a temporary name first.
 */
#include "updater/file/file.h"

#include <array>

#include "platform/win32/fs.h"

namespace file {

namespace fs = platform::fs;

platform::Result<void> Copy(const std::string& source, const std::string& dst) {
  fs::OpenMode readMode;
  readMode.read = true;
  readMode.share = fs::kShareRead | fs::kShareWrite;
  platform::Result<fs::File> in = fs::open(source, readMode);
  if (!in) return platform::fail(in.error());

  return platform::deferClose(
      [&] { return in->close(); },
      [&]() -> platform::Result<void> {
        fs::OpenMode writeMode;
        writeMode.read = true;
        writeMode.write = true;
        writeMode.disposition = fs::Disposition::CreateOrTruncate;
        writeMode.share = fs::kShareRead | fs::kShareWrite;
        // Opened only after the source, so a source that cannot be opened never costs the old
        // contents of `dst`.
        platform::Result<fs::File> out = fs::open(dst, writeMode);
        if (!out) return platform::fail(out.error());

        return platform::deferClose(
            [&] { return out->close(); },
            [&]() -> platform::Result<void> {
              std::array<char, 32 * 1024> buffer;
              for (;;) {
                platform::Result<std::size_t> n = in->read(buffer.data(), buffer.size());
                if (!n) return platform::fail(n.error());
                // A read of zero bytes is the end of the file; an empty source thus yields an
                // empty `dst`.
                if (*n == 0) break;
                if (fs::File::WriteResult w = out->write(std::string_view(buffer.data(), *n)); w.error) {
                  return platform::fail(*w.error);
                }
              }
              platform::Result<fs::FileInfo> info = fs::stat(source);
              if (!info) return platform::fail(info.error());
              // The bytes are already copied, so a failure to set the attribute does not fail the
              // copy.
              static_cast<void>(fs::setReadOnly(dst, info->isReadOnly));
              return {};
            });
      });
}

bool Exists(const std::string& fileOrDir) {
  return fs::stat(fileOrDir).has_value();
}

}  // namespace file
