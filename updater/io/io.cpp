/*
 * Opens the log file and passes writes and the close through to the shared file object, turning
 * the platform's write result into this module's own.
 */
#include "updater/io/io.h"

#include "platform/win32/fs.h"

namespace io {

namespace fs = platform::fs;

WriteResult FileWriter::Write(std::string_view p) const {
  fs::File::WriteResult w = file->write(p);
  return {w.written, std::move(w.error)};
}

platform::Result<void> FileWriter::Close() const {
  return file->close();
}

FileWriter CreateWriterToFile(const std::string& filename) {
  fs::OpenMode mode;
  mode.read = true;
  // Appending keeps what earlier runs wrote to the same file.
  mode.append = true;
  mode.disposition = fs::Disposition::CreateOrOpen;
  mode.share = fs::kShareRead | fs::kShareWrite;
  fs::File f = platform::must(fs::open(filename, mode));
  return FileWriter{std::make_shared<fs::File>(std::move(f))};
}

}  // namespace io
