// A small ZIP writer for tests: well-formed archives, and archives damaged on purpose; and a
// source that reads an archive from memory.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/zip.h"

namespace ziptest {

struct Item {
  std::string name;
  std::string data;
  std::uint16_t method = 0;        // 8 deflates; any other number stores the data under it
  std::uint16_t creator = 0x0014;  // version made by: MS-DOS, 2.0
  std::uint32_t external = 0;      // external attributes
  bool descriptor = false;         // CRC-32 and sizes after the data (flag bit 3)
  bool descriptorSignature = true;
  bool zip64 = false;      // sizes and offset through the ZIP64 extra field
  std::string localExtra;  // more of the local header's extra field (the central one has none)

  // Damage: values recorded in place of the true ones.
  std::optional<std::uint32_t> crc;
  // Falls back to the crc field above when unset, so falsifying that one changes the descriptor as
  // well.
  std::optional<std::uint32_t> descriptorCrc;
  std::optional<std::uint64_t> size;  // uncompressed size
  std::optional<std::uint64_t> compressedSize;
  std::optional<std::uint64_t> headerOffset;  // local header offset in the central directory
  // Replaces the stored bytes whatever the method. The CRC and the uncompressed size are still
  // taken from data, which should hold what the entry claims to contain.
  std::optional<std::string> compressed;      // the bytes stored as the entry's data
  bool badLocalSignature = false;
  bool omitZip64Extra = false;  // saturated 32-bit fields without the ZIP64 field
};

// Falsified values change only what is recorded; the directory is still written in full at its
// real place.
struct Options {
  std::string comment;
  bool zip64End = false;  // ZIP64 end record and locator before the end record
  // Values recorded in the end record(s) in place of the true ones.
  std::optional<std::uint64_t> entries, dirSize, dirOffset;
  // Bytes written between the central directory and the end record(s).
  std::string gap;
};

inline Item file(std::string name, std::string data, std::uint16_t method = 0) {
  Item i;
  i.name = std::move(name);
  i.data = std::move(data);
  i.method = method;
  return i;
}

// The item after `change`, for damaged or unusual entries.
template <class Change>
Item edited(Item item, Change change) {
  change(item);
  return item;
}

// The high byte 3 of the creator stands for Unix, and the low byte 0x14 is 20, for version 2.0.
// The mode goes into the upper 16 bits, where it has to include the file type bits if they matter.
inline Item unixItem(std::string name, std::string data, std::uint32_t mode) {
  Item i = file(std::move(name), std::move(data));
  i.creator = 0x0314;
  i.external = mode << 16;
  return i;
}

inline std::string deflateRaw(const std::string& in) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives enough room for the whole stream, so the single call with Z_FINISH below
  // can complete it.
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int ret = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Checked only after deflateEnd, so that zlib's state is released before the exception leaves.
  if (ret != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

inline std::uint32_t crcOf(const std::string& data) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Writes the low bytes first, as ZIP requires, and drops whatever does not fit: 0x1234 becomes 34
// 12, and higher bits are lost without an error. The two wider versions work the same way.
inline void put16(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
inline void put32(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
inline void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

inline std::string write(const std::vector<Item>& items, const Options& options = {}) {
  std::string out;
  std::string dir;
  for (const Item& item : items) {
    const std::string data =
        item.compressed ? *item.compressed : (item.method == 8 ? deflateRaw(item.data) : item.data);
    const std::uint32_t crc = item.crc.value_or(crcOf(item.data));
    const std::uint64_t usize = item.size.value_or(item.data.size());
    const std::uint64_t csize = item.compressedSize.value_or(data.size());
    const std::uint64_t offset = out.size();
    const std::uint16_t flags = item.descriptor ? 0x8 : 0;
    const std::uint16_t needed = item.zip64 ? 45 : 20;

    std::string localExtra;
    if (item.zip64) {
      put16(localExtra, 0x0001);
      put16(localExtra, 16);
      put64(localExtra, usize);
      put64(localExtra, csize);
    }
    localExtra += item.localExtra;
    put32(out, item.badLocalSignature ? 0x04034b51 : 0x04034b50);
    put16(out, needed);
    put16(out, flags);
    put16(out, item.method);
    put32(out, 0x00210000);  // time and date: 1980-01-01
    put32(out, item.descriptor ? 0 : crc);
    put32(out, item.descriptor ? 0 : (item.zip64 ? 0xffffffff : csize));
    put32(out, item.descriptor ? 0 : (item.zip64 ? 0xffffffff : usize));
    put16(out, item.name.size());
    put16(out, localExtra.size());
    out += item.name;
    out += localExtra;
    out += data;
    if (item.descriptor) {
      if (item.descriptorSignature) put32(out, 0x08074b50);
      put32(out, item.descriptorCrc.value_or(crc));
      if (item.zip64) {
        put64(out, csize);
        put64(out, usize);
      } else {
        put32(out, csize);
        put32(out, usize);
      }
    }

    const std::uint64_t recordedOffset = item.headerOffset.value_or(offset);
    std::string extra;
    if (item.zip64 && !item.omitZip64Extra) {
      put16(extra, 0x0001);
      put16(extra, 24);
      put64(extra, usize);
      put64(extra, csize);
      put64(extra, recordedOffset);
    }
    put32(dir, 0x02014b50);
    put16(dir, item.creator);
    put16(dir, needed);
    put16(dir, flags);
    put16(dir, item.method);
    put32(dir, 0x00210000);
    put32(dir, crc);
    put32(dir, item.zip64 ? 0xffffffff : csize);
    put32(dir, item.zip64 ? 0xffffffff : usize);
    put16(dir, item.name.size());
    put16(dir, extra.size());
    put16(dir, 0);  // comment
    put16(dir, 0);  // disk
    put16(dir, 0);  // internal attributes
    put32(dir, item.external);
    put32(dir, item.zip64 ? 0xffffffff : recordedOffset);
    dir += item.name;
    dir += extra;
  }

  const std::uint64_t dirOffset = options.dirOffset.value_or(out.size());
  const std::uint64_t dirSize = options.dirSize.value_or(dir.size());
  const std::uint64_t entries = options.entries.value_or(items.size());
  out += dir;
  out += options.gap;
  if (options.zip64End) {
    const std::uint64_t end64 = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries);
    put64(out, entries);
    put64(out, dirSize);
    put64(out, dirOffset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, end64);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, options.zip64End ? 0xffff : entries);
  put16(out, options.zip64End ? 0xffff : entries);
  put32(out, options.zip64End ? 0xffffffff : dirSize);
  put32(out, options.zip64End ? 0xffffffff : dirOffset);
  put16(out, options.comment.size());
  out += options.comment;
  return out;
}

// The archive in memory; counts what is read when given a counter.
class MemorySource : public platform::zip::Source {
 public:
  explicit MemorySource(std::string bytes, std::uint64_t* bytesRead = nullptr)
      : bytes_(std::move(bytes)), bytesRead_(bytesRead) {}
  platform::Result<std::uint64_t> size() override { return bytes_.size(); }
  platform::Result<std::size_t> readAt(void* buffer, std::size_t size, std::uint64_t offset) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
    std::memcpy(buffer, bytes_.data() + offset, n);
    if (bytesRead_ != nullptr) *bytesRead_ += n;
    return n;
  }
  platform::Result<void> close() override { return {}; }

 private:
  std::string bytes_;
  std::uint64_t* bytesRead_;
};

}  // namespace ziptest
