/*
 * Exercises the ZIP reader on archives that ziptest::write builds in memory, with single header
 * fields falsified through Item and Options, and on archives made by other programs. openBytes and
 * readEntry carry most tests: one opens a string as an archive, the other drains an entry and
 * keeps both the bytes and the error. The tests tell apart what fails at open, such as a bad
 * directory or overlapping entries, from what fails only when an entry is opened or read. Replaced
 * allocation functions and a byte counter show how much memory and input the reader uses.
 */
#include "platform/zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>

#include "tests/unit/zip_writer.h"

// The largest allocation since the last reset, so that tests can see header values bound none.
static std::size_t gLargestAllocation = 0;

// This replaces plain new, and new[] through it, in the whole test program, so the reader's
// allocations are seen too. malloc(0) may return null, which new must not, so a request for 0
// bytes asks for 1.
void* operator new(std::size_t n) {
  gLargestAllocation = std::max(gLargestAllocation, n);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc and has to go back through free, so both
// forms of delete are replaced with it.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using platform::Result;
namespace zip = platform::zip;
using ziptest::edited;
using ziptest::Item;
using ziptest::Options;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// bytesRead, when given, is counted up by the source as the reader fetches bytes; it must outlive
// the returned reader.
Result<zip::Reader> openBytes(std::string bytes, std::uint64_t* bytesRead = nullptr) {
  return zip::Reader::open(std::make_unique<ziptest::MemorySource>(std::move(bytes), bytesRead));
}

// What reading one entry gave: the bytes before the failure, and the failure's text.
struct Outcome {
  std::string data;
  std::string error;  // empty on success
};

// The small odd default for chunk spreads an entry over many reads, so the reader has to carry its
// state from one to the next.
Outcome readEntry(zip::Reader& reader, const zip::Entry& entry, std::size_t chunk = 7) {
  Outcome o;
  Result<zip::EntryReader> rc = reader.openEntry(entry);
  if (!rc) {
    o.error = rc.error().message();
    return o;
  }
  std::string buf(chunk, '\0');
  for (;;) {
    Result<std::size_t> n = rc->read(buf.data(), buf.size());
    if (!n) {
      o.error = n.error().message();
      break;
    }
    // Zero bytes without an error is the end of the entry. A bad checksum or length has to come as
    // an error before that, or the test would take the data as good.
    if (*n == 0) break;
    o.data.append(buf.data(), *n);
  }
  // Reached after a clean end and after a failed read alike: close has to succeed in both.
  EXPECT_TRUE(rc->close());
  return o;
}

// Opens the archive and reads its only entry.
Outcome readOnly(const std::string& bytes, std::size_t chunk = 7) {
  Result<zip::Reader> reader = openBytes(bytes);
  // The prefix separates an archive that does not open from an entry that does not read, since
  // both can give the same message.
  if (!reader) return {"", "open: " + reader.error().message()};
  // EXPECT lets the function go on, and at(0) then throws on an empty list instead of reading
  // outside it.
  EXPECT_EQ(reader->entries().size(), 1u);
  return readEntry(*reader, reader->entries().at(0), chunk);
}

std::string text(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + "\n";
  s.resize(n);
  return s;
}

TEST(ZipReader, ReadsEntriesInDirectoryOrder) {
  Item dir = ziptest::file("bin/", "");
  Item big = ziptest::file("bin/app.exe", text(300000), 8);
  Item stored = ziptest::file("readme.txt", "hello\r\nworld");
  Item empty = ziptest::file("empty.dat", "", 8);
  Item utf8 = ziptest::file("d\xc3\xa9j\xc3\xa0/\xe6\x96\x87.txt", "x");  // as stored, no code page
  Options withComment;
  withComment.comment = "a comment after the end record";
  const std::vector<Item> items = {dir, big, stored, empty, utf8};
  for (const Options& options : {Options{}, withComment}) {
    Result<zip::Reader> reader = openBytes(ziptest::write(items, options));
    ASSERT_TRUE(reader) << reader.error().message();
    ASSERT_EQ(reader->entries().size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const zip::Entry& e = reader->entries()[i];
      EXPECT_EQ(e.name, items[i].name);
      EXPECT_EQ(e.method, items[i].method);
      EXPECT_EQ(e.uncompressedSize, items[i].data.size());
      for (std::size_t chunk : {std::size_t{1}, std::size_t{65536}}) {
        // One-byte reads of the 300000-byte entry would cost that many calls; the short entries
        // cover that chunk size.
        if (chunk == 1 && items[i].data.size() > 5000) continue;
        const Outcome o = readEntry(*reader, e, chunk);
        EXPECT_EQ(o.error, "") << e.name;
        EXPECT_TRUE(o.data == items[i].data) << e.name << " read in chunks of " << chunk;
      }
    }
    EXPECT_TRUE(reader->close());
  }
}

TEST(ZipReader, EmptyArchive) {
  Result<zip::Reader> reader = openBytes(ziptest::write({}));
  ASSERT_TRUE(reader) << reader.error().message();
  EXPECT_TRUE(reader->entries().empty());
}

TEST(ZipReader, Zip64RecordsAndSizes) {
  Item a = ziptest::file("a.txt", text(5000), 8);
  a.zip64 = true;
  Item b = ziptest::file("b.txt", "stored");
  b.zip64 = true;
  b.descriptor = true;
  Options options;
  options.zip64End = true;
  options.comment = "z";
  Result<zip::Reader> reader = openBytes(ziptest::write({a, b}, options));
  ASSERT_TRUE(reader) << reader.error().message();
  ASSERT_EQ(reader->entries().size(), 2u);
  // b's header follows a's whole record: 30 bytes of fixed header, 5 of name, 20 of ZIP64 field (4
  // of header and two 8-byte sizes) and the compressed data. a has no descriptor to add.
  EXPECT_EQ(reader->entries()[1].localHeaderOffset, 30u + 5 + 20 + reader->entries()[0].compressedSize);
  EXPECT_EQ(readEntry(*reader, reader->entries()[0]).data, a.data);
  EXPECT_EQ(readEntry(*reader, reader->entries()[1]).data, "stored");
}

TEST(ZipReader, DataDescriptor) {
  struct Case {
    const char* name;
    bool signature;
    std::optional<std::uint32_t> descriptorCrc;
    std::optional<std::uint32_t> crc;
    const char* error;
  };
  // An empty optional leaves the writer's own value in place. The descriptor's signature is
  // optional, so both layouts must read alike.
  const Case cases[] = {
      {"with signature", true, {}, {}, ""},
      {"without signature", false, {}, {}, ""},
      {"descriptor CRC differs", true, 0x1234, {}, "zip: checksum error"},
      // With a descriptor the CRC is compared even when the directory records 0.
      {"zero CRC recorded", true, {}, 0, "zip: checksum error"},
  };
  for (const Case& c : cases) {
    for (std::uint16_t method : {0, 8}) {
      Item item = ziptest::file("f", text(1000), method);
      item.descriptor = true;
      item.descriptorSignature = c.signature;
      item.descriptorCrc = c.descriptorCrc;
      item.crc = c.crc;
      const Outcome o = readOnly(ziptest::write({item}));
      EXPECT_EQ(o.error, c.error) << c.name << ", method " << method;
      EXPECT_TRUE(o.data == item.data) << c.name << ": all bytes come before the check";
    }
  }
}

TEST(ZipReader, ChecksAtTheEndOfTheData) {
  const std::string data = text(20000);
  struct Case {
    const char* name;
    std::optional<std::uint32_t> crc;
    std::optional<std::uint64_t> size;
    std::string wantData;
    const char* error;
  };
  // A recorded CRC of 0 counts as "not recorded" here, as there is no descriptor. A size that is
  // off by any amount is an error: 10 too small gives 19990 bytes and then "unexpected EOF", not a
  // quiet end.
  const Case cases[] = {
      {"wrong CRC", 0xdeadbeef, {}, data, "zip: checksum error"},
      {"zero CRC is not checked", 0, {}, data, ""},
      {"size recorded too large", {}, data.size() + 1, data, "unexpected EOF"},
      {"size recorded too small", {}, data.size() - 10, data.substr(0, data.size() - 10), "unexpected EOF"},
      {"size recorded as zero", {}, 0, "", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    for (std::uint16_t method : {0, 8}) {
      // The large chunk takes in the whole entry at once and the small one nibbles at it; the same
      // bytes and the same error must come out.
      for (std::size_t chunk : {std::size_t{7}, std::size_t{1 << 20}}) {
        Item item = ziptest::file("f", data, method);
        item.crc = c.crc;
        item.size = c.size;
        const Outcome o = readOnly(ziptest::write({item}), chunk);
        EXPECT_EQ(o.error, c.error) << c.name << ", method " << method << ", chunk " << chunk;
        EXPECT_TRUE(o.data == c.wantData) << c.name << ", method " << method << ", chunk " << chunk
                                          << ": got " << o.data.size() << " bytes";
      }
    }
  }
}

// Deflate data of `head`, flushed to a byte boundary and not final, so that more can follow.
std::string deflatePrefix(const std::string& head) {
  z_stream z{};
  // Negative window bits give raw deflate data without the zlib header and trailer, the form that
  // ZIP entries hold.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the data itself; the extra 64 bytes leave room for the marker that a flush
  // adds.
  std::string out(deflateBound(&z, head.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.data()));
  z.avail_in = static_cast<uInt>(head.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FULL_FLUSH);
  // Cuts off the unused end of the buffer; the count has to be read before deflateEnd.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// An entry that runs long, read into a heap buffer of exactly its recorded size, the bytes still
// due equal to the room left each time: the reader may not ask for one byte more than that room.
TEST(ZipReader, ReadsNoMoreThanTheBufferHolds) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{4099}, std::size_t{256 * 1024}}) {
    for (const std::uint16_t method : {0, 8}) {
      const std::string data = text(size + 1000);
      // The entry holds 1000 bytes more than the size recorded for it.
      Result<zip::Reader> reader = openBytes(
          ziptest::write({edited(ziptest::file("f", data, method), [&](Item& i) { i.size = size; })}));
      ASSERT_TRUE(reader);
      Result<zip::EntryReader> rc = reader->openEntry(reader->entries()[0]);
      ASSERT_TRUE(rc);
      const std::unique_ptr<char[]> buffer(new char[size]);
      std::size_t total = 0;
      while (total < size) {
        Result<std::size_t> n = rc->read(buffer.get() + total, size - total);
        ASSERT_TRUE(n) << n.error().message();
        // A read of 0 would leave total unchanged and the loop would never end.
        ASSERT_GT(*n, 0u);
        total += *n;
      }
      EXPECT_EQ(std::string(buffer.get(), size), data.substr(0, size)) << size << ", method " << method;
      // All recorded bytes are out by now, without an error; only this further read reports that
      // the data runs on.
      Result<std::size_t> after = rc->read(buffer.get(), size);
      ASSERT_FALSE(after);
      EXPECT_EQ(after.error().message(), "unexpected EOF");
    }
  }
}

TEST(ZipReader, DamagedDeflateData) {
  const std::string head = text(40000);
  const std::string prefix = deflatePrefix(head);
  // "tail" makes the recorded size 40004, so after the 40000 bytes of head the reader still wants
  // more and runs into the damage.
  Item item = ziptest::file("f", head + "tail", 8);
  // 07 is binary 111 in its low bits: the first marks the final block, the next two give type 3.
  // The flush ended on a byte boundary, so this byte starts a block, and the error's offset is one
  // past the prefix because that byte was consumed.
  item.compressed = prefix + "\x07";  // a final block of the reserved type 3
  Outcome o = readOnly(ziptest::write({item}));
  EXPECT_EQ(o.error, "flate: corrupt input before offset " + std::to_string(prefix.size() + 1) +
                         " (invalid block type)");
  EXPECT_TRUE(o.data == head) << "the bytes before the damage come out first";

  // The compressed data ends before the stream does.
  item.compressed = prefix;
  o = readOnly(ziptest::write({item}));
  EXPECT_EQ(o.error, "unexpected EOF");
  EXPECT_TRUE(o.data == head);
}

TEST(ZipReader, EntryOpenFailures) {
  Item method = ziptest::file("f", "data");
  method.method = 12;
  Item signature = ziptest::file("f", "data", 8);
  signature.badLocalSignature = true;
  // Neither text starts with "open: ", so the archive itself opened and the failure came from
  // opening the entry.
  EXPECT_EQ(readOnly(ziptest::write({method})).error, "zip: unsupported compression algorithm");
  EXPECT_EQ(readOnly(ziptest::write({signature})).error, "zip: not a valid zip file");
}

TEST(ZipReader, TruncatedArchiveIsNotAZipFile) {
  Options options;
  options.comment = "comment";
  const std::string whole =
      ziptest::write({ziptest::file("a", "first"), ziptest::file("b/c", "second")}, options);
  // Each proper prefix is tried, the empty one included. Cuts within the 7-byte comment leave the
  // end record whole, but its recorded comment length then runs past the end of the file.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    Result<zip::Reader> reader = openBytes(whole.substr(0, n));
    ASSERT_FALSE(reader) << "cut at " << n;
    EXPECT_EQ(reader.error().message(), "zip: not a valid zip file") << "cut at " << n;
  }
  EXPECT_FALSE(openBytes("<html><body>404 Not Found</body></html>"));
}

TEST(ZipReader, HostileEndRecords) {
  const std::vector<Item> one = {ziptest::file("a", "data")};
  struct Case {
    const char* name;
    Options options;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto change) {
    Options o;
    change(o);
    cases.push_back({name, o});
  };
  add("directory size of almost 4 GiB", [](Options& o) { o.dirSize = 0xfffffff0; });
  add("directory offset past the end", [](Options& o) { o.dirOffset = 0x7fffffff; });
  // The one central record takes 46 + 1 = 47 bytes for the name "a"; 4 more reach into the end
  // record behind it.
  add("directory overlapping the end record", [](Options& o) { o.dirSize = 47 + 4; });
  add("more entries than the directory holds", [](Options& o) { o.entries = 2; });
  add("65534 entries in a small file", [](Options& o) { o.entries = 65534; });
  add("ZIP64: 2^63 entries", [](Options& o) { o.zip64End = true, o.entries = 1ull << 63; });
  add("ZIP64: directory size 2^64-1", [](Options& o) { o.zip64End = true, o.dirSize = kMax; });
  add("ZIP64: directory offset 2^64-1", [](Options& o) { o.zip64End = true, o.dirOffset = kMax; });
  // 1 + (2^64 - 1) wraps to 0, so a check that simply added the two and compared the sum with the
  // file size would let this through.
  add("ZIP64: offset plus size wraps",
      [](Options& o) { o.zip64End = true, o.dirOffset = 1, o.dirSize = kMax; });
  for (const Case& c : cases) {
    const std::string bytes = ziptest::write(one, c.options);
    // Reset after the archive is written, so that the writer's own allocations do not count.
    gLargestAllocation = 0;
    Result<zip::Reader> reader = openBytes(bytes);
    // Looking for the end record may need its 22 bytes plus the longest comment, 65535, together
    // 65557. The limit lies just above that and far below the sizes claimed in most of these
    // headers.
    EXPECT_LT(gLargestAllocation, 70000u) << c.name;
    ASSERT_FALSE(reader) << c.name;
    EXPECT_EQ(reader.error().message(), "zip: not a valid zip file") << c.name;
  }

  // A locator that points at garbage, or past itself.
  Options options;
  options.zip64End = true;
  std::string bytes = ziptest::write(one, options);
  std::string bad = bytes;
  // Without a comment the file ends in the ZIP64 end record of 56 bytes, its locator of 20 and the
  // end record of 22, so counting back all three gives the first byte of the ZIP64 record.
  bad[bad.size() - 22 - 20 - 56] = 'X';  // the ZIP64 end record's signature
  EXPECT_FALSE(openBytes(bad));
  bad = bytes;
  // The offset is an 8-byte little-endian field at 8 in the locator; +7 is its top byte, so 7f
  // puts the offset far past any file.
  bad[bad.size() - 22 - 20 + 8 + 7] = '\x7f';  // the locator's offset, made huge
  EXPECT_FALSE(openBytes(bad));
}

TEST(ZipReader, HostileEntryRecords) {
  const char* kFormat = "zip: not a valid zip file";
  struct Case {
    const char* name;
    Item item;
    const char* openError;   // of the archive; empty when it opens
    const char* entryError;  // of the entry's data
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, const char* openError, const char* entryError, auto change) {
    Item i = ziptest::file("a", "data");
    change(i);
    cases.push_back({name, i, openError, entryError});
  };
  const char* kOverlap = "zip: entries overlap each other or the central directory";
  // A header that lies outside the file does not stop the archive from opening; only its own entry
  // fails.
  add("header offset past the end", "", kFormat, [](Item& i) { i.headerOffset = 100000; });
  // The local record of "a" is 30 + 1 + 4 = 35 bytes long, so offset 35 is the first byte of the
  // central directory.
  add("header offset into the directory", kOverlap, "", [](Item& i) { i.headerOffset = 35; });
  add("ZIP64 header offset 2^64-1", "", kFormat, [](Item& i) { i.zip64 = true, i.headerOffset = kMax; });
  // The header here is in place but its data would reach past the directory, so unlike a bad
  // offset this is refused at open. The end of the data must be worked out without wrapping, or
  // this size would look small.
  add("ZIP64 compressed size 2^64-1", kOverlap, "", [](Item& i) { i.zip64 = true, i.compressedSize = kMax; });
  add("ZIP64 compressed size past the end", kOverlap, "",
      [](Item& i) { i.zip64 = true, i.compressedSize = 1ull << 40, i.size = 1ull << 40; });
  // The 32-bit fields send the reader to a ZIP64 field that is not there, which makes the
  // directory itself invalid.
  add("ZIP64 fields without the ZIP64 field", kFormat, "",
      [](Item& i) { i.zip64 = true, i.omitZip64Extra = true; });
  for (const Case& c : cases) {
    Result<zip::Reader> reader = openBytes(ziptest::write({c.item}));
    // A row with an openError must fail at open and has no entry to read, so its entryError is not
    // looked at.
    if (*c.openError != '\0') {
      ASSERT_FALSE(reader) << c.name;
      EXPECT_EQ(reader.error().message(), c.openError) << c.name;
      continue;
    }
    ASSERT_TRUE(reader) << c.name << ": " << reader.error().message();
    EXPECT_EQ(readEntry(*reader, reader->entries()[0]).error, c.entryError) << c.name;
  }
}

// Entries that share bytes of the file: a small archive that unpacks to far more than it holds,
// every entry passing its own checks. Refused before any entry is read.
TEST(ZipReader, RefusesOverlappingEntries) {
  const std::string kernel(1 << 20, '\0');
  const Item a = ziptest::file("a", kernel, 8);
  // The length of a's local record: 30 bytes of fixed header, 1 of name and the compressed data.
  // Taking 30 and 1 off again below gives the true compressed size.
  const std::uint64_t aRecord = 30 + 1 + ziptest::deflateRaw(kernel).size();
  struct Case {
    const char* name;
    std::vector<Item> items;
  };
  // Each row shifts one bound: a compressed size 10 too large reaches into b's header, and 1 too
  // large in the last entry reaches into the directory. In the third row a's extra field fills
  // bytes 31 to 130, so a header at 40 lies inside it.
  const std::vector<Case> cases = {
      {"entries on one local header",
       {a, edited(a, [](Item& i) { i.name = "b", i.headerOffset = 0; }),
        edited(a, [](Item& i) { i.name = "c", i.headerOffset = 0; })}},
      {"data that runs over the next entry's header",
       {edited(a, [&](Item& i) { i.compressedSize = aRecord - 30 - 1 + 10; }), ziptest::file("b", "data")}},
      // Seen only through the local header: the central directory records no extra field.
      {"a header inside another's extra field",
       {edited(ziptest::file("a", "x"), [](Item& i) { i.localExtra = std::string(100, '\0'); }),
        edited(ziptest::file("b", "y"), [](Item& i) { i.headerOffset = 40; })}},
      {"data that runs into the central directory",
       {ziptest::file("b", "data"), edited(a, [&](Item& i) { i.compressedSize = aRecord - 30 - 1 + 1; })}},
  };
  for (const Case& c : cases) {
    Result<zip::Reader> reader = openBytes(ziptest::write(c.items));
    ASSERT_FALSE(reader) << c.name;
    EXPECT_EQ(reader.error().message(), "zip: entries overlap each other or the central directory") << c.name;
  }
}

// Archives as their writers make them, from the fuzz corpus: Python's zipfile (with data
// descriptors, and with ZIP64 in its local headers only), Info-ZIP's zip (whose local extra fields
// are longer than the central ones), and ZIP64 end records made by hand.
TEST(ZipReader, GenuineArchivesOpenAndRead) {
  for (const char* name :
       {"python-deflate.zip", "python-descriptors.zip", "python-zip64-local.zip", "python-empty.zip",
        "infozip.zip", "infozip-descriptors.zip", "zip64-end-record.zip"}) {
    // Binary mode matters on Windows, where text mode would change line ends and could stop early;
    // the stream buffer iterators below also skip no blanks.
    std::ifstream in(std::string(FUZZ_CORPUS_DIR) + "/zip/" + name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    Result<zip::Reader> reader = openBytes(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(reader) << name << ": " << reader.error().message();
    for (const zip::Entry& e : reader->entries())
      EXPECT_EQ(readEntry(*reader, e).error, "") << name << ": " << e.name;
  }
}

TEST(ZipReader, ReadsOnlyTheDirectoryAndTheEntryItself) {
  std::vector<Item> items;
  // Four stored entries of 200000 bytes, so that reading any entry's data by mistake goes well
  // past the bound below.
  for (int i = 0; i < 4; ++i) items.push_back(ziptest::file("f" + std::to_string(i), text(200000)));
  const std::string bytes = ziptest::write(items);
  std::uint64_t bytesRead = 0;
  Result<zip::Reader> reader = openBytes(bytes, &bytesRead);
  ASSERT_TRUE(reader);
  // 22 + 65535 for the search, four directory records of 46 + 2 and four local headers of 30 make
  // 65869 bytes at most, against 800000 of data. The local headers are read at open to find
  // overlaps.
  EXPECT_LE(bytesRead, 22u + 65535 + 4 * (46 + 2) + 4 * 30)
      << "the end record's search, the directory and the local headers";
  bytesRead = 0;
  EXPECT_EQ(readEntry(*reader, reader->entries()[2], 65536).error, "");
  // An exact count: the 2-byte name behind the local header is passed over, and nothing is fetched
  // twice.
  EXPECT_EQ(bytesRead, 30u + 200000) << "its local header and its data";
}

TEST(ZipEntry, KindsAndPermissions) {
  struct Case {
    const char* name;
    std::uint16_t creator;
    std::uint32_t external;
    bool directory;
    std::uint32_t permissions;
  };
  // The high byte of creator picks how external is read. For 00, 0b and 0e the DOS bits count: 10
  // is a directory, 01 read-only, so 0x11 gives 0777 less the write bits, 0555. For 03 and 13 the
  // Unix mode sits in the upper 16 bits. A trailing slash makes a directory under either, even
  // with the mode of a plain file.
  const Case cases[] = {
      {"a/", 0x0014, 0, true, 0777},
      {"a\\", 0x0014, 0, false, 0666},  // a trailing backslash alone makes no directory
      {"a", 0x0014, 0x10, true, 0777},
      {"a", 0x0014, 0x11, true, 0555},
      {"a", 0x0014, 0x01, false, 0444},
      {"a", 0x0b14, 0x10, true, 0777},   // NTFS
      {"a", 0x0e14, 0x21, false, 0444},  // VFAT
      {"a", 0x0314, 0040755u << 16, true, 0755},
      {"a", 0x1314, 0040700u << 16, true, 0700},  // OS X
      {"a", 0x0314, 0100444u << 16, false, 0444},
      {"a", 0x0314, (0120777u << 16) | 0x10, false, 0777},  // a symbolic link, whatever the DOS bits say
      {"a/", 0x0314, 0100644u << 16, true, 0644},
      {"a", 0x0714, 0x10, false, 0},  // Macintosh: no attributes read
  };
  for (const Case& c : cases) {
    zip::Entry e;
    e.name = c.name;
    e.creatorVersion = c.creator;
    e.externalAttributes = c.external;
    EXPECT_EQ(e.isDirectory(), c.directory) << c.name << " " << std::hex << c.creator << " " << c.external;
    EXPECT_EQ(e.permissions(), c.permissions) << c.name << " " << std::hex << c.creator << " " << c.external;
  }
}

}  // namespace
