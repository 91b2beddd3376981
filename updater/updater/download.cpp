#include "updater/updater/download.h"

#include <vector>

#include "platform/win32/fs.h"
#include "platform/win32/http.h"
#include "updater/updater/settings.h"
#include "updater/updater/types.h"

namespace updater {

namespace fs = platform::fs;
using platform::Result;

namespace {
constexpr std::size_t kChunkSize = 256 * 1024;
}  // namespace

Result<void> getStringResponse(const std::string& url, const std::function<BodySink()>& openSink) {
  Result<platform::http::Response> response = platform::http::get(url);
  if (!response) return platform::fail(response.error());
  platform::http::Body& body = response->body;
  return platform::deferClose([&] { return body.close(); },
                              [&]() -> Result<void> {
                                const BodySink sink = openSink();
                                std::vector<char> buffer(kChunkSize);
                                for (;;) {
                                  Result<std::size_t> n = body.read(buffer.data(), buffer.size());
                                  if (!n) return platform::fail(n.error());
                                  if (*n == 0) return {};
                                  sink(std::string_view(buffer.data(), *n));
                                }
                              });
}

// The body goes into a file beside the package file, which it replaces only once the whole body
// has come: a failed request or read leaves an earlier package file as it was, and memory use
// does not grow with the package. A failed download takes away what it made, so that a full
// disk does not stay full; only a complete body that cannot be moved into place stays.
std::string UpdateManager::DownloadUpdate(VersionInfo versionInfo) {
  const std::string dir = DownloadDirectory + "\\" + std::string(settings::AppName);
  const std::string tmpFilename = dir + "\\version" + versionInfo.Version + ".zip";
  const std::string partFilename = tmpFilename + ".part";

  fs::File file;
  bool madeDir = false;
  bool madePart = false;
  bool settled = false;  // the body has come whole: what is on disk now stays
  auto cleanUp = [&] {
    static_cast<void>(file.close());  // the package file's close result is dropped
    if (settled) return;
    if (madePart) static_cast<void>(fs::removeFile(partFilename));
    if (madeDir) static_cast<void>(fs::removeEmptyDirectory(dir));
  };
  return platform::deferIgnore(cleanUp, [&] {
    Result<void> fetched = getStringResponse(versionInfo.UpdateUrl, [&]() -> BodySink {
      madeDir = fs::makeDirectory(dir).has_value();  // one level; any failure shows at the creation
      fs::OpenMode mode;
      mode.read = true;
      mode.write = true;
      mode.disposition = fs::Disposition::CreateOrTruncate;
      Result<fs::File> created = fs::open(partFilename, mode);
      if (!created) platform::panic("download: file creation err: " + created.error().message());
      file = std::move(*created);
      madePart = true;
      return [&](std::string_view chunk) {
        if (fs::File::WriteResult w = file.write(chunk); w.error) {
          platform::panic("download: file write err: " + w.error->message());
        }
      };
    });
    if (!fetched) platform::panic("download read error: " + fetched.error().message());
    static_cast<void>(file.close());
    settled = true;
    // Where the package file cannot be replaced, it could not have been truncated either.
    if (Result<void> moved = fs::replaceFile(partFilename, tmpFilename); !moved) {
      platform::panic("download: file creation err: " + moved.error().message());
    }
    return tmpFilename;
  });
}

}  // namespace updater
