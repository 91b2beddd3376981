// The ZIP reader: open, then read every entry through a heap buffer no larger than the entry's
// recorded size, so that a read past the caller's buffer shows.
#include <memory>

#include "platform/zip.h"
#include "tests/fuzz/fuzz.h"
#include "tests/unit/zip_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace zip = platform::zip;
  platform::Result<zip::Reader> reader =
      zip::Reader::open(std::make_unique<ziptest::MemorySource>(std::string(fuzz::text(data, size))));
  if (!reader) return 0;
  for (const zip::Entry& entry : reader->entries()) {
    static_cast<void>(entry.isDirectory());
    static_cast<void>(entry.permissions());
    platform::Result<zip::EntryReader> rc = reader->openEntry(entry);
    if (!rc) continue;
    const std::size_t room =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(entry.uncompressedSize, 1, 65536));
    const std::unique_ptr<char[]> buffer(new char[room]);
    std::uint64_t total = 0;
    for (;;) {
      platform::Result<std::size_t> n = rc->read(buffer.get(), room);
      if (!n || *n == 0) break;
      FUZZ_CHECK(*n <= room);
      total += *n;
    }
    FUZZ_CHECK(total <= entry.uncompressedSize);
    static_cast<void>(rc->close());
  }
  static_cast<void>(reader->close());
  return 0;
}
