#include "platform/win32/zip_file.h"

#include <memory>

#include "platform/win32/fs.h"

namespace platform::zip {

namespace {

// Entries are read in archive order, so most reads start where the last one ended: those, and
// short skips forward (past a name or a data descriptor), go through the file pointer. Under Wine
// a read at an explicit offset costs a server round trip, which dominates archives of small files.
class FileSource : public Source {
 public:
  explicit FileSource(fs::File file) : file_(std::move(file)) {}
  Result<std::uint64_t> size() override { return file_.size(); }
  Result<std::size_t> readAt(void* buffer, std::size_t size, std::uint64_t offset) override {
    if (offset > position_ && offset - position_ <= kMaxSkip) {
      char skipped[kMaxSkip];
      Result<std::size_t> got = file_.read(skipped, static_cast<std::size_t>(offset - position_));
      if (!got) return got;
      position_ += *got;
    }
    // A read at an offset also moves the file pointer of a handle opened for synchronous use.
    Result<std::size_t> got =
        offset == position_ ? file_.read(buffer, size) : file_.readAt(buffer, size, offset);
    if (!got) return got;
    position_ = offset + *got;
    return got;
  }
  Result<void> close() override { return file_.close(); }

 private:
  static constexpr std::size_t kMaxSkip = 4096;
  fs::File file_;
  std::uint64_t position_ = 0;
};

}  // namespace

Result<Reader> openFile(std::string_view path) {
  fs::OpenMode mode;
  mode.read = true;
  Result<fs::File> file = fs::open(path, mode);
  if (!file) return fail(file.error());
  return Reader::open(std::make_unique<FileSource>(std::move(*file)));
}

}  // namespace platform::zip
