#include "platform/win32/zip_file.h"

#include <memory>

#include "platform/win32/fs.h"

namespace platform::zip {

namespace {

class FileSource : public Source {
 public:
  explicit FileSource(fs::File file) : file_(std::move(file)) {}
  Result<std::uint64_t> size() override { return file_.size(); }
  Result<std::size_t> readAt(void* buffer, std::size_t size, std::uint64_t offset) override {
    return file_.readAt(buffer, size, offset);
  }
  Result<void> close() override { return file_.close(); }

 private:
  fs::File file_;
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
