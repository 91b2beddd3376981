/*
 * Runs ExtractArchive on a table of archives and checks two results per case: the exact error text
 * and the whole folder tree left behind. Archive bytes come from ziptest::write, or from a raw
 * string for something that is no archive. The table starts with hand-written cases, then loops
 * append the refused entry names, and one runner at the end carries out each case in its own
 * temporary folder. Expected texts hold placeholders that the runner fills in, because paths and
 * system messages are known only at run time.
 */
#include "updater/archive/archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "platform/json.h"
#include "platform/win32/fs.h"
#include "platform/win32/win.h"
#include "support/winsupport.h"
#include "tests/unit/zip_writer.h"

namespace {

namespace fs = platform::fs;
using ziptest::edited;
using ziptest::Item;
using Tree = std::map<std::string, std::string>;

// Everything under `dir`: "a/" for a directory, "a/b.txt" -> its content ("[ro]" first when
// read-only). The archive file at the top is left out.
void listTree(const std::string& dir, const std::string& prefix, Tree& out) {
  // The ASSERT macros return from the enclosing function, so it has to be void and hand its result
  // back through `out`. A failure deeper down ends only that call; the callers carry on with a
  // partial tree.
  auto listing = fs::openDirectory(dir);
  ASSERT_TRUE(listing) << listing.error().message();
  auto entries = listing->readAll();
  ASSERT_TRUE(entries) << entries.error().message();
  // Closed before the loop, so no folder stays open while its subfolders are walked.
  ASSERT_TRUE(listing->close());
  for (const fs::DirEntry& e : *entries) {
    const std::string path = dir + "\\" + e.name;
    if (e.isDirectory) {
      out[prefix + e.name + "/"] = "";
      listTree(path, prefix + e.name + "/", out);
    } else if (prefix + e.name != "pkg.zip") {
      // Only files get the "[ro]" mark; a read-only folder is listed like any other. The name test
      // above uses the path relative to the top, so "pkg.zip" is skipped there while "dst/pkg.zip"
      // would be listed.
      out[prefix + e.name] = (e.isReadOnly ? "[ro]" : "") + testsupport::readFile(path);
    }
  }
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, since an empty
// string matches at every position and the loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// The caller supplies the trailing slash; it alone marks the entry as a directory, as the
// attributes stay 0.
Item dirItem(std::string name) {
  return ziptest::file(std::move(name), "");
}

// Cases use designated initializers, which must follow the order of the fields here. The defaults
// let a case name only what it is about.
struct Case {
  std::string name;
  std::vector<Item> items = {};
  std::string dst = "dst";                        // under the test's folder
  std::string zip = "pkg.zip";                    // under the test's folder
  std::optional<std::string> raw = std::nullopt;  // the archive file's bytes, in place of `items`
  // Runs before the archive is written, so it can create the folder that the archive goes into.
  std::function<void(const std::string& top)> setup = nullptr;
  // "{dst}" and "{zip}" stand for the paths, "{no file}", "{no path}", "{no dir}" for the system's texts.
  std::string error = "";
  // Compared for equality, so a leftover or an extra file fails the case just as a missing one
  // does.
  Tree want = {};  // the test's folder afterwards
};

TEST(ExtractArchive, Table) {
  // Each name stays below the 255 characters that NTFS allows for one component, but longA, a
  // backslash and longB together make 251, past the 248 at which plain Windows directory calls
  // give up.
  const std::string longA(120, 'L');
  const std::string longB(130, 'M');
  const std::string deep(100, 'n');
  // Gives the same text on each run, starting "0,31,62,", and stops at the first length of 300000
  // or more. The numbers repeat after 977 steps, so it deflates well.
  const std::string big = [] {
    std::string s;
    for (int i = 0; s.size() < 300000; ++i) s += std::to_string(i * 31 % 977) + ",";
    return s;
  }();
  const std::string kOutside = "illegal file path in archive: {name} lies outside the destination directory";
  const std::string kNotPlain = "illegal file path in archive: {name} is not a plain name on Windows: ";

  // Entries are unpacked in order and what was written before an error stays: with the size
  // recorded as 6 for five bytes, "short" is still expected to hold "12345". The overlap case
  // differs: `headerOffset = 0` points "b" at the local header of "a", and not even "a" may
  // appear.
  std::vector<Case> cases = {
      {.name = "empty archive", .items = {}, .want = {{"dst/", ""}}},
      {.name = "stored and deflate entries",
       .items = {ziptest::file("big.bin", big, 8),
                 edited(ziptest::file("described", big, 8), [](Item& i) { i.descriptor = true; }),
                 ziptest::file("small.txt", "hello\r\n")},
       .want = {{"dst/", ""}, {"dst/big.bin", big}, {"dst/described", big}, {"dst/small.txt", "hello\r\n"}}},
      {.name = "destination emptied first",
       .items = {ziptest::file("new.txt", "new")},
       .setup =
           [](const std::string& top) {
             ASSERT_TRUE(fs::makeDirectory(top + "\\dst"));
             ASSERT_TRUE(fs::makeDirectory(top + "\\dst\\sub"));
             testsupport::writeFile(top + "\\dst\\sub\\old.txt", "old");
             testsupport::writeFile(top + "\\dst\\locked.txt", "old");
             // DeleteFile refuses a file with this attribute, so emptying the destination has to
             // deal with it.
             ASSERT_TRUE(fs::setReadOnly(top + "\\dst\\locked.txt", true));
           },
       .want = {{"dst/", ""}, {"dst/new.txt", "new"}}},
      {.name = "destination created with its parents",
       .items = {ziptest::file("x", "1")},
       .dst = "p\\q\\dst",
       .want = {{"p/", ""}, {"p/q/", ""}, {"p/q/dst/", ""}, {"p/q/dst/x", "1"}}},
      {.name = "a file where the destination belongs",
       .items = {ziptest::file("x", "1")},
       .setup = [](const std::string& top) { testsupport::writeFile(top + "\\dst", "a file"); },
       .error = "readdir {dst}: {no dir}",
       .want = {{"dst", "a file"}}},
      {.name = "missing archive",
       .zip = "missing.zip",
       .setup =
           [](const std::string& top) {
             // The old file must be gone although the archive cannot be opened: the destination is
             // emptied even when extraction then fails.
             ASSERT_TRUE(fs::makeDirectory(top + "\\dst"));
             testsupport::writeFile(top + "\\dst\\old.txt", "old");
           },
       .error = "open {zip}: {no file}",
       .want = {{"dst/", ""}}},
      {.name = "an HTML page saved as the package",
       .raw = "<html><body><h1>404 Not Found</h1></body></html>\n",
       .setup =
           [](const std::string& top) {
             ASSERT_TRUE(fs::makeDirectory(top + "\\dst"));
             testsupport::writeFile(top + "\\dst\\old.txt", "old");
           },
       .error = "zip: not a valid zip file",
       .want = {{"dst/", ""}}},
      {.name = "the archive inside the destination",
       .items = {ziptest::file("x", "1")},
       .zip = "dst\\pkg.zip",
       .setup = [](const std::string& top) { ASSERT_TRUE(fs::makeDirectory(top + "\\dst")); },
       .error = "open {zip}: {no file}",
       .want = {{"dst/", ""}}},
      {.name = "directories before their files",
       .items = {dirItem("a/"), dirItem("a/b/"), ziptest::file("a/b/c.txt", "c", 8)},
       .want = {{"dst/", ""}, {"dst/a/", ""}, {"dst/a/b/", ""}, {"dst/a/b/c.txt", "c"}}},
      {.name = "a lone directory entry makes its parents",
       .items = {dirItem("a/b/")},
       .want = {{"dst/", ""}, {"dst/a/", ""}, {"dst/a/b/", ""}}},
      {.name = "a file without its directory entry",
       .items = {ziptest::file("x.txt", "x"), ziptest::file("a/b/c.txt", "c"), dirItem("a/b/")},
       .error = "open {dst}\\a\\b\\c.txt: {no path}",
       .want = {{"dst/", ""}, {"dst/x.txt", "x"}}},
      {.name = "backslashes in names",
       .items = {dirItem("a/"), ziptest::file("a\\b.txt", "b"), ziptest::file("c\\", "not a directory")},
       .want = {{"dst/", ""}, {"dst/a/", ""}, {"dst/a/b.txt", "b"}, {"dst/c", "not a directory"}}},
      {.name = "dot-dot that stays inside",
       .items = {ziptest::file("a/../b.txt", "b"), ziptest::file("./c.txt", "c")},
       .want = {{"dst/", ""}, {"dst/b.txt", "b"}, {"dst/c.txt", "c"}}},
      {.name = "duplicate names: the later one wins",
       .items = {ziptest::file("d.txt", "first, and longer"), ziptest::file("d.txt", "second", 8)},
       .want = {{"dst/", ""}, {"dst/d.txt", "second"}}},
      {.name = "read-only entries give writable files",
       .items = {edited(ziptest::file("dos.txt", "d"), [](Item& i) { i.external = 0x01; }),
                 ziptest::unixItem("unix.txt", "u", 0100444),
                 edited(dirItem("rodir/"), [](Item& i) { i.external = 0x11; }),
                 ziptest::file("rodir/f", "f")},
       .want = {{"dst/", ""},
                {"dst/dos.txt", "d"},
                {"dst/unix.txt", "u"},
                {"dst/rodir/", ""},
                {"dst/rodir/f", "f"}}},
      {.name = "a symbolic link gives a file with its target",
       .items = {ziptest::unixItem("link", "../../etc/target", 0120777)},
       .want = {{"dst/", ""}, {"dst/link", "../../etc/target"}}},
      {.name = "a directory entry where a file stands",
       .items = {ziptest::file("a", "file"), dirItem("a/"), ziptest::file("a/x.txt", "x")},
       .error = "open {dst}\\a\\x.txt: {no path}",
       .want = {{"dst/", ""}, {"dst/a", "file"}}},
      {.name = "wrong CRC: the file is written in full",
       .items = {ziptest::file("ok", "ok"),
                 edited(ziptest::file("bad", big, 8), [](Item& i) { i.crc = 0x1234; })},
       .error = "zip: checksum error",
       .want = {{"dst/", ""}, {"dst/ok", "ok"}, {"dst/bad", big}}},
      {.name = "size recorded too large",
       .items = {edited(ziptest::file("short", "12345"), [](Item& i) { i.size = 6; })},
       .error = "unexpected EOF",
       .want = {{"dst/", ""}, {"dst/short", "12345"}}},
      {.name = "unsupported method: no file",
       .items = {ziptest::file("ok", "ok"), ziptest::file("m", "data", 12), ziptest::file("after", "a")},
       .error = "zip: unsupported compression algorithm",
       .want = {{"dst/", ""}, {"dst/ok", "ok"}}},
      {.name = "entries that share their data: nothing unpacked",
       .items = {ziptest::file("a", big, 8),
                 edited(ziptest::file("b", big, 8), [](Item& i) { i.headerOffset = 0; })},
       .error = "zip: entries overlap each other or the central directory",
       .want = {{"dst/", ""}}},
      {.name = "paths of 248 characters and more",
       .items = {dirItem(deep + "/"), ziptest::file(deep + "/" + deep + ".txt", "deep", 8)},
       .dst = longA + "\\" + longB,
       .want = {{longA + "/", ""},
                {longA + "/" + longB + "/", ""},
                {longA + "/" + longB + "/" + deep + "/", ""},
                {longA + "/" + longB + "/" + deep + "/" + deep + ".txt", "deep"}}},
  };
  // "..\0/x" would reach Windows as the destination's parent; "../dst2/x" and "../dstx" begin
  // with the destination's text without lying inside it.
  for (const std::string& name :
       std::vector<std::string>{"../x", "a/../../x", "/x", "\\x", "C:x", "C:\\x", "c:/x", "..\\x",
                                std::string("..\0/x", 5), "../dst2/x", "../dstx"}) {
    // The refused entry sits third of four: "a/" and "keep.txt" must exist, "later.txt" must not,
    // which shows that extraction stops right there. The name with a NUL needs its length of 5
    // spelled out, or the string would end after "..".
    cases.push_back({.name = "refused entry " + name,
                     .items = {dirItem("a/"), ziptest::file("keep.txt", "k"), ziptest::file(name, "escaped"),
                               ziptest::file("later.txt", "l")},
                     .error = replaceAll(kOutside, "{name}", platform::json::quote(name)),
                     .want = {{"dst/", ""}, {"dst/a/", ""}, {"dst/keep.txt", "k"}}});
  }
  // Names that Windows would take for another file, a stream or a device are refused before
  // anything of them is made, in the short and in the extended-length form of the destination.
  struct NotPlain {
    std::string name;
    // Quotes the offending component, not the whole name: "a./x" is refused for "a.". Control
    // characters appear escaped, which keeps the message on one line.
    std::string why;
  };
  const std::vector<NotPlain> notPlain = {
      {"launcher.exe.", "\"launcher.exe.\" ends in a period or a blank"},
      {"updater.exe ", "\"updater.exe \" ends in a period or a blank"},
      {"a./x", "\"a.\" ends in a period or a blank"},
      {"sub /", "\"sub \" ends in a period or a blank"},
      {"keep.txt:stream", "\"keep.txt:stream\" holds a colon"},
      {"a/con .txt", "\"con .txt\" is a name that Windows reserves for a device"},
      {"NUL", "\"NUL\" is a name that Windows reserves for a device"},
      {"log\n2024/01/01 fake line", "\"log\\n2024\" holds a control character"},
  };
  // The lengths are 3 and 251, and they also tell the two runs apart in the case names.
  for (const std::string& dst : {std::string("dst"), longA + "\\" + longB}) {
    for (const NotPlain& n : notPlain) {
      // A key prefix for the expected tree, with forward slashes, unlike the path in `dst`.
      const std::string top = dst == "dst" ? "dst/" : longA + "/" + longB + "/";
      cases.push_back({.name = "not a plain name " + n.name + " under " + std::to_string(dst.size()),
                       .items = {dirItem("a/"), ziptest::file("keep.txt", "k"),
                                 ziptest::file(n.name, "other"), ziptest::file("later.txt", "l")},
                       .dst = dst,
                       .error = replaceAll(kNotPlain, "{name}", platform::json::quote(n.name)) + n.why,
                       .want = {{top, ""}, {top + "a/", ""}, {top + "keep.txt", "k"}}});
      // The long destination has a parent folder, which the tree lists as an entry of its own.
      if (dst != "dst") cases.back().want[longA + "/"] = "";
    }
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string top = testsupport::makeTempDir();
    const std::string dst = top + "\\" + c.dst;
    const std::string zip = top + "\\" + c.zip;
    // A failed ASSERT inside a setup leaves only the lambda; the case still runs on.
    if (c.setup) c.setup(top);
    // The name "missing.zip" is the signal to write no archive.
    if (c.zip != "missing.zip") testsupport::writeFile(zip, c.raw ? *c.raw : ziptest::write(c.items));

    platform::Result<void> r = archive::ExtractManager{}.ExtractArchive(zip, dst);
    std::string want = c.error;
    // System messages are fetched rather than spelled out, so the comparison does not depend on
    // the language of Windows.
    for (const auto& [from, to] : std::map<std::string, std::string>{
             {"{dst}", dst},
             {"{zip}", zip},
             {"{no file}", platform::win32::systemMessage(ERROR_FILE_NOT_FOUND)},
             {"{no path}", platform::win32::systemMessage(ERROR_PATH_NOT_FOUND)},
             {"{no dir}", platform::win32::systemMessage(ERROR_DIRECTORY)}}) {
      want = replaceAll(want, from, to);
    }
    // Success counts as an empty message, so a case without `error` also checks that extraction
    // succeeded. EXPECT lets the tree check and the cleanup follow a mismatch.
    EXPECT_EQ(r ? "" : r.error().message(), want);
    Tree got;
    listTree(top, "", got);
    EXPECT_EQ(got, c.want);
    ASSERT_TRUE(fs::removeAll(top));
  }
}

}  // namespace
