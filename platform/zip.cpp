#include "platform/zip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

namespace platform::zip {

namespace {

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kDataDescriptorSig = 0x08074b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// Lengths of the records' fixed parts, signature included; names, extra fields and comments come
// after them.
constexpr std::size_t kEndLen = 22;
constexpr std::size_t kEnd64LocatorLen = 20;
constexpr std::size_t kEnd64Len = 56;
constexpr std::size_t kCentralHeaderLen = 46;
constexpr std::size_t kLocalHeaderLen = 30;
constexpr std::size_t kMaxCommentLen = 0xffff;
constexpr std::size_t kInputChunk = 64 * 1024;

std::unexpected<Error> formatError() {
  return fail(std::string(kErrFormat));
}

// Little-endian fields of a byte range; reads past the end yield zeros and clear ok().
class Fields {
 public:
  // The bytes are not copied: they have to outlive this object and the views that bytes() returns.
  Fields(const unsigned char* data, std::size_t size) : p_(data), n_(size) {}
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  std::string_view bytes(std::size_t size) {
    // A range that is too long yields what is left, and nothing remains afterwards.
    if (size > n_) {
      ok_ = false;
      size = n_;
    }
    std::string_view out(reinterpret_cast<const char*>(p_), size);
    p_ += size;
    n_ -= size;
    return out;
  }
  void skip(std::size_t size) { bytes(size); }
  std::size_t remaining() const { return n_; }
  bool ok() const { return ok_; }

 private:
  std::uint64_t take(std::size_t size) {
    if (size > n_) {
      ok_ = false;
      // Dropping the rest makes later reads fail too, so a caller can read a whole record and
      // check ok() once.
      p_ += n_;
      n_ = 0;
      return 0;
    }
    std::uint64_t v = 0;
    // The lowest byte comes first: 50 4b 03 04 gives 0x04034b50.
    for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
    p_ += size;
    n_ -= size;
    return v;
  }
  const unsigned char* p_;
  std::size_t n_;
  bool ok_ = true;
};

// Reads until `size` bytes are in or the source ends; returns how many came.
Result<std::size_t> readFull(Source& source, void* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t total = 0;
  while (total < size) {
    Result<std::size_t> got =
        source.readAt(static_cast<unsigned char*>(buffer) + total, size - total, offset + total);
    if (!got) return got;
    // Zero bytes means the source has ended; it is left to the caller whether a short count is an
    // error.
    if (*got == 0) break;
    total += *got;
  }
  return total;
}

// Reads exactly `size` bytes of a record at `offset`; a record past the end is a format error.
Result<void> readRecord(Source& source, std::uint64_t fileSize, void* buffer, std::size_t size,
                        std::uint64_t offset) {
  // Compared by subtraction, because offset + size could wrap around; the first test keeps the
  // subtraction from going below zero.
  if (offset > fileSize || size > fileSize - offset) return formatError();
  Result<std::size_t> got = readFull(source, buffer, size, offset);
  if (!got) return fail(got.error());
  if (*got != size) return formatError();
  return {};
}

bool addOverflows(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b;
}

struct DirectoryEnd {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t recordOffset = 0;  // where the end record (ZIP64 or plain) starts
};

// The end record: searched backwards from the end, past an archive comment.
Result<DirectoryEnd> readDirectoryEnd(Source& source, std::uint64_t fileSize) {
  // At most 22 + 65535 = 65557 bytes, the end record with the longest comment it can announce.
  const std::size_t tailLen =
      static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndLen + kMaxCommentLen));
  if (tailLen < kEndLen) return formatError();
  std::vector<unsigned char> tail(tailLen);
  const std::uint64_t tailOffset = fileSize - tailLen;
  if (auto r = readRecord(source, fileSize, tail.data(), tailLen, tailOffset); !r) return fail(r.error());

  std::optional<std::size_t> at;
  // Starts at the last place where a whole record fits and works down to 0. The test comes before
  // the decrement, so the unsigned index never wraps: a 22-byte tail starts at 1 and tries just
  // place 0.
  for (std::size_t i = tailLen - kEndLen + 1; i-- > 0;) {
    Fields f(tail.data() + i, tailLen - i);
    if (f.u32() != kEndSig) continue;
    f.skip(16);
    // The comment length sits at byte 20, after the signature and the 16 bytes skipped. Bytes
    // beyond the announced comment are tolerated.
    if (f.u16() <= tailLen - i - kEndLen) {  // the comment it announces fits in the file
      at = i;
      break;
    }
  }
  if (!at) return formatError();

  Fields f(tail.data() + *at + 4, kEndLen - 4);
  f.skip(6);  // disk numbers, entries on this disk
  DirectoryEnd end;
  end.entries = f.u16();
  end.size = f.u32();
  end.offset = f.u32();
  end.recordOffset = tailOffset + *at;

  // A saturated field says that the real value may be in a ZIP64 record. An archive may also hold
  // exactly 65535 entries, so without a locator right before the end record the plain values
  // stand.
  if (end.entries == 0xffff || end.size == 0xffffffff || end.offset == 0xffffffff) {
    unsigned char locator[kEnd64LocatorLen];
    if (end.recordOffset >= kEnd64LocatorLen) {
      const std::uint64_t locatorOffset = end.recordOffset - kEnd64LocatorLen;
      if (auto r = readRecord(source, fileSize, locator, sizeof locator, locatorOffset); !r)
        return fail(r.error());
      Fields l(locator, sizeof locator);
      if (l.u32() == kEnd64LocatorSig) {
        l.skip(4);
        const std::uint64_t end64Offset = l.u64();
        // The ZIP64 record has to fit between its offset and the locator; testing the order first
        // keeps the subtraction from wrapping.
        if (end64Offset > locatorOffset || locatorOffset - end64Offset < kEnd64Len) return formatError();
        unsigned char record[kEnd64Len];
        if (auto r = readRecord(source, fileSize, record, sizeof record, end64Offset); !r)
          return fail(r.error());
        Fields e(record, sizeof record);
        if (e.u32() != kEnd64Sig) return formatError();
        // With the signature this passes 32 bytes; the three 8-byte values that follow complete
        // the 56.
        e.skip(8 + 2 + 2 + 4 + 4 + 8);  // record size, versions, disk numbers, entries on this disk
        end.entries = e.u64();
        end.size = e.u64();
        end.offset = e.u64();
        // The directory now has to end before the ZIP64 record, so the checks below measure
        // against that one.
        end.recordOffset = end64Offset;
      }
    }
  }
  // The directory must lie before its end record, and every record takes at least its fixed part.
  if (end.offset > end.recordOffset || end.size > end.recordOffset - end.offset) return formatError();
  // Dividing avoids an overflowing product: a directory of 100 bytes can hold at most 2 entries of
  // 46. This also bounds the loop in parseDirectory.
  if (end.entries > end.size / kCentralHeaderLen) return formatError();
  return end;
}

// The ZIP64 extra field replaces the 32-bit values that are saturated, in this order.
Result<void> applyZip64(Entry& e, std::string_view extra) {
  // Only saturated fields have a value in the extra field. If the compressed size alone is
  // saturated, the first 8 bytes of the body are the compressed size.
  bool needUncompressed = e.uncompressedSize == 0xffffffff;
  bool needCompressed = e.compressedSize == 0xffffffff;
  bool needOffset = e.localHeaderOffset == 0xffffffff;
  Fields x(reinterpret_cast<const unsigned char*>(extra.data()), extra.size());
  while (x.remaining() >= 4) {
    const std::uint16_t id = x.u16();
    const std::uint16_t size = x.u16();
    if (size > x.remaining()) break;  // a damaged extra area is not ours to judge
    std::string_view body = x.bytes(size);
    if (id != kZip64ExtraId) continue;
    Fields z(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    if (needUncompressed) {
      e.uncompressedSize = z.u64();
      // Cleared once filled, so a second ZIP64 field cannot replace the value.
      needUncompressed = false;
    }
    if (needCompressed) {
      e.compressedSize = z.u64();
      needCompressed = false;
    }
    if (needOffset) {
      e.localHeaderOffset = z.u64();
      needOffset = false;
    }
    // The body was too short for the values it had to supply.
    if (!z.ok()) return formatError();
  }
  // An uncompressed size of exactly 2^32-1 without ZIP64 is plausible; the other two are not.
  if (needCompressed || needOffset) return formatError();
  return {};
}

// Parses exactly `count` headers; bytes after the last one are ignored. Names are copied, so the
// entries do not depend on `dir`.
Result<std::vector<Entry>> parseDirectory(const std::vector<unsigned char>& dir, std::uint64_t count) {
  std::vector<Entry> entries;
  Fields f(dir.data(), dir.size());
  for (std::uint64_t i = 0; i < count; ++i) {
    if (f.u32() != kCentralHeaderSig || !f.ok()) return formatError();
    Entry e;
    e.creatorVersion = f.u16();
    f.skip(2);  // version needed
    e.flags = f.u16();
    e.method = f.u16();
    f.skip(4);  // time and date
    e.crc32 = f.u32();
    e.compressedSize = f.u32();
    e.uncompressedSize = f.u32();
    const std::uint16_t nameLen = f.u16();
    const std::uint16_t extraLen = f.u16();
    const std::uint16_t commentLen = f.u16();
    f.skip(4);  // disk number, internal attributes
    e.externalAttributes = f.u32();
    e.localHeaderOffset = f.u32();
    e.name = std::string(f.bytes(nameLen));
    const std::string_view extra = f.bytes(extraLen);
    f.skip(commentLen);
    // One check covers the reads above, since a failed read leaves ok() cleared. It comes before
    // the extra field is used, which may have been cut short.
    if (!f.ok()) return formatError();
    if (auto r = applyZip64(e, extra); !r) return fail(r.error());
    entries.push_back(std::move(e));
  }
  return entries;
}

// Where an entry's data begins: after its local header, name and extra field; nullopt when no
// local header stands at the entry's offset.
Result<std::optional<std::uint64_t>> findData(Source& source, std::uint64_t fileSize, const Entry& entry) {
  unsigned char header[kLocalHeaderLen];
  const std::uint64_t offset = entry.localHeaderOffset;
  if (offset > fileSize || sizeof header > fileSize - offset) return std::nullopt;
  Result<std::size_t> got = readFull(source, header, sizeof header, offset);
  if (!got) return fail(got.error());
  Fields f(header, *got);
  if (f.u32() != kLocalHeaderSig) return std::nullopt;
  f.skip(22);
  const std::uint64_t nameLen = f.u16();
  const std::uint64_t extraLen = f.u16();
  if (!f.ok()) return std::nullopt;
  return offset + kLocalHeaderLen + nameLen + extraLen;
}

std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) {
  return addOverflows(a, b) ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Each byte of the file belongs to one entry at most, and none to an entry and the central
// directory: entries that share their data would unpack to far more than the archive holds,
// each passing its own checks. An entry takes its local header, name, extra field, data and
// data descriptor, counted in its smallest form (CRC-32 and two 4-byte sizes, no signature),
// cut at the end of the file. Costs one read of a local header per entry, in file order.
Result<void> checkNoOverlap(Source& source, std::uint64_t fileSize, const std::vector<Entry>& entries,
                            const DirectoryEnd& end) {
  constexpr std::uint64_t kSmallestDescriptorLen = 12;
  struct Span {
    std::uint64_t begin, end;
    bool operator<(const Span& other) const { return begin < other.begin; }
  };
  std::vector<const Entry*> byOffset;
  byOffset.reserve(entries.size());
  for (const Entry& e : entries) byOffset.push_back(&e);
  std::sort(byOffset.begin(), byOffset.end(),
            [](const Entry* a, const Entry* b) { return a->localHeaderOffset < b->localHeaderOffset; });
  std::vector<Span> spans;
  spans.reserve(entries.size() + 2);
  spans.push_back({end.offset, end.offset + end.size});
  spans.push_back({end.recordOffset, fileSize});
  for (const Entry* e : byOffset) {
    if (e->localHeaderOffset >= fileSize) continue;  // nothing of the file; its data fails to open
    Result<std::optional<std::uint64_t>> data = findData(source, fileSize, *e);
    if (!data) return fail(data.error());
    // Without a local header the fields after it say nothing; the entry fails when opened.
    std::uint64_t last =
        addSaturating(data->value_or(e->localHeaderOffset + kLocalHeaderLen), e->compressedSize);
    if (e->hasDataDescriptor()) last = addSaturating(last, kSmallestDescriptorLen);
    spans.push_back({e->localHeaderOffset, std::min(last, fileSize)});
  }
  std::sort(spans.begin(), spans.end());
  std::uint64_t covered = 0;
  for (const Span& span : spans) {
    if (span.begin == span.end) continue;
    if (span.begin < covered) return fail(std::string(kErrOverlap));
    covered = std::max(covered, span.end);
  }
  return {};
}

}  // namespace

bool Entry::isDirectory() const {
  if (!name.empty() && name.back() == '/') return true;
  // The meaning of the attributes depends on the creating system: one group keeps flags in the low
  // bits, the other a Unix mode in the upper half. There 0x41ED0000 holds 040755, a directory with
  // permissions 0755.
  switch (creatorSystem()) {
    case 0:
    case 11:
    case 14: return (externalAttributes & 0x10) != 0;
    case 3:
    case 19: return ((externalAttributes >> 16) & 0170000) == 0040000;
    default: return false;
  }
}

std::uint32_t Entry::permissions() const {
  switch (creatorSystem()) {
    case 0:
    case 11:
    case 14: {
      const std::uint32_t bits = isDirectory() ? 0777 : 0666;
      // The flag removes the write bits: 0666 becomes 0444, and 0777 becomes 0555.
      return (externalAttributes & 0x01) != 0 ? bits & ~0222u : bits;
    }
    case 3:
    case 19: return (externalAttributes >> 16) & 0777;
    // Zero stands for an unknown system, but a Unix mode without permission bits gives it too.
    default: return 0;
  }
}

// Decodes one entry. read() takes bytes from copySome() or inflateSome(), limits them to the
// recorded size and updates the checksum; when they run out, finish() gives the verdict. Once
// failure_ is set, later reads of the entry repeat it.
class EntryReader::Impl {
 public:
  Impl(Source& source, const Entry& entry, std::uint64_t dataOffset)
      : source_(source), entry_(entry), dataOffset_(dataOffset) {}
  ~Impl() { static_cast<void>(close()); }

  // Has to succeed before the first read of a deflated entry; a stored one needs no preparation.
  Result<void> start() {
    if (entry_.method != 8) return {};
    // Negative window bits select raw deflate data, without the zlib header and trailer, which is
    // how ZIP stores it.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return fail("zip: cannot set up the deflate decoder");
    // Set only after a successful set-up, so that close() never ends a decoder that was not
    // started.
    inflating_ = true;
    input_.resize(kInputChunk);
    return {};
  }

  Result<std::size_t> read(void* buffer, std::size_t size) {
    if (failure_) return fail(*failure_);
    if (finished_ || size == 0) return 0;
    // Keeps the counts within zlib's 32-bit uInt, also after the cast below.
    size = std::min<std::size_t>(size, 1u << 30);
    // Asking for one byte more than the recorded size remains shows an entry that runs long.
    const std::uint64_t remaining = entry_.uncompressedSize - produced_;
    // With 10 bytes remaining and room for 100, 11 are requested. The extra byte always fits,
    // since this branch has remaining < size.
    const std::size_t want = remaining >= size ? size : static_cast<std::size_t>(remaining) + 1;
    Result<std::size_t> got = entry_.method == 8 ? inflateSome(buffer, want) : copySome(buffer, want);
    if (!got) return stop(got.error());
    std::size_t n = *got;
    if (n == 0) return finish();
    // The entry runs long. The recorded bytes are still handed out and the next read fails; if
    // none remained, this read fails at once. Cutting n here also keeps produced_ from passing the
    // recorded size.
    if (n > remaining) {
      n = static_cast<std::size_t>(remaining);
      failure_ = Error(std::string(kErrUnexpectedEof));
      if (n == 0) return fail(*failure_);
    }
    crc_ = ::crc32(crc_, static_cast<const Bytef*>(buffer), static_cast<uInt>(n));
    produced_ += n;
    return n;
  }

  Result<void> close() {
    if (inflating_) {
      // Cleared first, so that a second close, or the destructor after a close, does nothing.
      inflating_ = false;
      if (inflateEnd(&z_) != Z_OK) return fail("zip: deflate decoder state damaged");
    }
    return {};
  }

 private:
  std::unexpected<Error> stop(Error error) {
    failure_ = error;
    return fail(std::move(error));
  }

  Result<std::size_t> copySome(void* buffer, std::size_t want) {
    const std::uint64_t left = entry_.compressedSize - consumed_;
    // All compressed bytes taken is the normal end; a source that gives nothing before that is a
    // truncated archive.
    if (left == 0) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want, left));
    Result<std::size_t> got = source_.readAt(buffer, n, dataOffset_ + consumed_);
    if (!got) return got;
    if (*got == 0) return fail(std::string(kErrUnexpectedEof));
    consumed_ += *got;
    return *got;
  }

  Result<std::size_t> inflateSome(void* buffer, std::size_t want) {
    // Damage found behind good bytes in the previous call is reported now that those bytes are
    // out.
    if (pending_) return fail(*pending_);
    if (streamEnded_) return 0;
    z_.next_out = static_cast<Bytef*>(buffer);
    z_.avail_out = static_cast<uInt>(want);
    for (;;) {
      bool inputGone = false;
      // New input is fetched only when zlib has used up the last chunk, because next_in points
      // into input_. The fetch stops at the entry's compressed size, so the decoder never sees
      // what follows the entry.
      if (z_.avail_in == 0) {
        const std::uint64_t left = entry_.compressedSize - consumed_;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), left));
        std::size_t got = 0;
        if (n > 0) {
          Result<std::size_t> r = source_.readAt(input_.data(), n, dataOffset_ + consumed_);
          if (!r) return r;
          got = *r;
        }
        consumed_ += got;
        z_.next_in = input_.data();
        z_.avail_in = static_cast<uInt>(got);
        // inflate is still called without new input, as it may hold output from earlier input.
        // Only when nothing comes out either is the data truncated.
        inputGone = got == 0;
      }
      const int ret = ::inflate(&z_, Z_NO_FLUSH);
      const std::size_t out = want - z_.avail_out;
      switch (ret) {
        case Z_STREAM_END: streamEnded_ = true; return out;
        case Z_OK:
        case Z_BUF_ERROR:
          // Z_BUF_ERROR only means that no progress was possible. Without output the loop fetches
          // more input, until bytes come out, the stream ends or the input is gone.
          if (out > 0) return out;
          if (inputGone) return fail(std::string(kErrUnexpectedEof));
          break;
        case Z_MEM_ERROR: return fail("zip: out of memory for the deflate decoder");
        default: {
          Error damage("flate: corrupt input before offset " + std::to_string(z_.total_in) +
                       (z_.msg != nullptr ? std::string(" (") + z_.msg + ")" : std::string()));
          if (out == 0) return fail(std::move(damage));
          pending_ = std::move(damage);  // the bytes before the damage come out first
          return out;
        }
      }
    }
  }

  // The data has ended: the count, then the descriptor's CRC-32, then the data's own.
  Result<std::size_t> finish() {
    // Set before the checks: after a good end further reads give 0, after a bad one failure_ is
    // tested first and repeats the error.
    finished_ = true;
    if (produced_ != entry_.uncompressedSize) return stop(Error(std::string(kErrUnexpectedEof)));
    if (entry_.hasDataDescriptor()) {
      // Room for the optional signature and the CRC-32. Without the signature the first 4 bytes
      // are enough, so a shorter read at the end of the file can still do.
      unsigned char d[8];
      Result<std::size_t> got = readFull(source_, d, sizeof d, dataOffset_ + entry_.compressedSize);
      if (!got) return stop(got.error());
      Fields f(d, *got);
      std::uint32_t crc = f.u32();
      if (crc == kDataDescriptorSig) crc = f.u32();  // the signature is optional
      if (!f.ok()) return stop(Error(std::string(kErrUnexpectedEof)));
      if (crc != entry_.crc32) return stop(Error(std::string(kErrChecksum)));
    } else if (entry_.crc32 == 0) {
      // A zero checksum without a descriptor is taken as none recorded, and the data is accepted
      // on its length alone.
      return 0;
    }
    if (crc_ != entry_.crc32) return stop(Error(std::string(kErrChecksum)));
    return 0;
  }

  Source& source_;
  // A copy, so the caller's Entry need not outlive the reader.
  Entry entry_;
  std::uint64_t dataOffset_;
  std::uint64_t consumed_ = 0;  // compressed bytes taken from the source
  std::uint64_t produced_ = 0;
  uLong crc_ = ::crc32(0, nullptr, 0);
  bool finished_ = false;
  std::optional<Error> failure_;
  // zlib's state points back to this struct, so it must not change its address. Impl sits behind a
  // unique_ptr, and moving an EntryReader leaves it in place.
  z_stream z_{};
  bool inflating_ = false;
  bool streamEnded_ = false;
  std::optional<Error> pending_;
  std::vector<Bytef> input_;
};

EntryReader::EntryReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
EntryReader::~EntryReader() = default;

Result<std::size_t> EntryReader::read(void* buffer, std::size_t size) {
  return impl_->read(buffer, size);
}

Result<void> EntryReader::close() {
  return impl_->close();
}

Result<Reader> Reader::open(std::unique_ptr<Source> source) {
  Result<std::uint64_t> size = source->size();
  if (!size) return fail(size.error());
  Result<DirectoryEnd> end = readDirectoryEnd(*source, *size);
  if (!end) return fail(end.error());

  // The size is bounded by the file's length (checked above), yet may still exceed memory.
  std::vector<unsigned char> dir;
  try {
    dir.resize(static_cast<std::size_t>(end->size));
  } catch (const std::bad_alloc&) {
    return fail("zip: central directory too large to read");
  }
  if (auto r = readRecord(*source, *size, dir.data(), dir.size(), end->offset); !r) return fail(r.error());
  Result<std::vector<Entry>> entries = parseDirectory(dir, end->entries);
  if (!entries) return fail(entries.error());
  if (auto r = checkNoOverlap(*source, *size, *entries, *end); !r) return fail(r.error());

  Reader reader;
  reader.source_ = std::move(source);
  reader.size_ = *size;
  reader.entries_ = std::move(*entries);
  return reader;
}

Reader::~Reader() {
  static_cast<void>(close());
}

Result<EntryReader> Reader::openEntry(const Entry& entry) {
  Result<std::optional<std::uint64_t>> found = findData(*source_, size_, entry);
  if (!found) return fail(found.error());
  if (!*found) return formatError();
  const std::uint64_t dataOffset = **found;
  // The data and a descriptor after it must have addresses.
  if (addOverflows(dataOffset, entry.compressedSize) || addOverflows(dataOffset + entry.compressedSize, 16)) {
    return formatError();
  }
  if (entry.method != 0 && entry.method != 8) return fail(std::string(kErrAlgorithm));
  auto impl = std::make_unique<EntryReader::Impl>(*source_, entry, dataOffset);
  if (auto r = impl->start(); !r) return fail(r.error());
  return EntryReader(std::move(impl));
}

Result<void> Reader::close() {
  if (!source_) return {};
  // Moved out first, so that a second close or the destructor finds nothing to do. The source is
  // destroyed on return, even if its close fails.
  std::unique_ptr<Source> source = std::move(source_);
  return source->close();
}

}  // namespace platform::zip
