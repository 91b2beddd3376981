// The append-only file writer that carries the updater's log.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::fs {
class File;
}

namespace io {

struct WriteResult {
  std::size_t n = 0;
  std::optional<platform::Error> err;
};

// One open file; copies share it. Only CreateWriterToFile makes one.
struct FileWriter {
  std::shared_ptr<platform::fs::File> file;

  // Appends all of `p` in one unbuffered write.
  WriteResult Write(std::string_view p) const;
  platform::Result<void> Close() const;
};

// Opens `filename` for reading and appending, created when missing, never truncated; panics
// with the opening error when it cannot.
FileWriter CreateWriterToFile(const std::string& filename);

}  // namespace io
