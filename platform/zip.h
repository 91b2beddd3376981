// Reading ZIP archives: the central directory in memory, each entry's data streamed from its own
// position through its local header. Stored and deflate entries only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::zip {

inline constexpr std::string_view kErrFormat = "zip: not a valid zip file";
inline constexpr std::string_view kErrAlgorithm = "zip: unsupported compression algorithm";
inline constexpr std::string_view kErrChecksum = "zip: checksum error";
inline constexpr std::string_view kErrUnexpectedEof = "unexpected EOF";
inline constexpr std::string_view kErrOverlap = "zip: entries overlap each other or the central directory";

// Random access to the archive's bytes.
class Source {
 public:
  virtual ~Source() = default;
  virtual Result<std::uint64_t> size() = 0;
  // Up to `size` bytes at `offset`; fewer only at the end of the source, 0 past it.
  virtual Result<std::size_t> readAt(void* buffer, std::size_t size, std::uint64_t offset) = 0;
  virtual Result<void> close() = 0;
};

// One record of the central directory.
struct Entry {
  std::string name;                  // as stored, taken as UTF-8
  std::uint16_t creatorVersion = 0;  // version made by; its high byte is the creator system
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t externalAttributes = 0;
  std::uint64_t localHeaderOffset = 0;

  std::uint8_t creatorSystem() const { return static_cast<std::uint8_t>(creatorVersion >> 8); }
  bool hasDataDescriptor() const { return (flags & 0x8) != 0; }
  // By its name ending in "/", or by the MS-DOS or Unix attributes of its creator system.
  bool isDirectory() const;
  // The permission bits the entry asks for (0 when its creator system records none).
  std::uint32_t permissions() const;
};

// An entry's data, decoded as it is read. The byte count and the CRC-32 are checked when the
// data ends: the read after the last byte reports a mismatch.
class EntryReader {
 public:
  class Impl;
  explicit EntryReader(std::unique_ptr<Impl> impl);
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // Up to `size` bytes; 0 at the end of the data.
  Result<std::size_t> read(void* buffer, std::size_t size);
  Result<void> close();

 private:
  std::unique_ptr<Impl> impl_;
};

// An open archive. Its entry readers read through it and must not outlive it.
class Reader {
 public:
  // Finds the end record, reads the central directory, refuses entries that overlap and keeps
  // the source.
  static Result<Reader> open(std::unique_ptr<Source> source);

  Reader(Reader&&) noexcept = default;
  Reader& operator=(Reader&&) noexcept = default;
  ~Reader();  // closes, dropping the result

  // In central-directory order.
  const std::vector<Entry>& entries() const { return entries_; }
  // Reads the entry's local header and sets up the decoder for its method.
  Result<EntryReader> openEntry(const Entry& entry);
  Result<void> close();

 private:
  Reader() = default;
  std::unique_ptr<Source> source_;
  std::uint64_t size_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace platform::zip
