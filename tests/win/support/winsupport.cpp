#include "support/winsupport.h"

#include <atomic>
#include <stdexcept>

#include "platform/win32/fs.h"
#include "platform/win32/win.h"

namespace testsupport {

namespace fs = platform::fs;

std::string makeTempDir() {
  static std::atomic<unsigned> counter{0};
  std::string base = fs::tempPath();
  // Without a trailing backslash the name below gets exactly one separator.
  if (!base.empty() && base.back() == '\\') base.pop_back();
  for (;;) {
    // The process id separates programs running at the same time, the counter separates calls
    // within one. A name that can't be created is followed by another.
    const std::string dir = base + "\\autoupdate-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount()) + "-" + std::to_string(counter++);
    if (fs::makeDirectory(dir)) return dir;
  }
}

// Expects an absolute path: "/a/b" becomes "Z:\a\b".
std::string winPath(const std::string& linuxPath) {
  std::string out = "Z:";
  for (char c : linuxPath) out += (c == '/') ? '\\' : c;
  return out;
}

std::string readFile(const std::string& path) {
  fs::OpenMode mode;
  mode.read = true;
  auto f = fs::open(path, mode);
  if (!f) throw std::runtime_error(f.error().message());
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = f->read(buf, sizeof buf);
    if (!n) throw std::runtime_error(n.error().message());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::OpenMode mode;
  mode.write = true;
  mode.disposition = fs::Disposition::CreateOrTruncate;
  auto f = fs::open(path, mode);
  if (!f) throw std::runtime_error(f.error().message());
  if (auto w = f->write(bytes); w.error) throw std::runtime_error(w.error->message());
  // Closed explicitly so that an error on closing is thrown and not lost.
  if (auto c = f->close(); !c) throw std::runtime_error(c.error().message());
}

std::vector<std::string> listingOrder(const std::string& dir) {
  fs::Directory d = platform::must(fs::openDirectory(dir));
  std::vector<std::string> out;
  for (const fs::DirEntry& e : platform::must(d.readAll())) out.push_back(e.name);
  return out;
}

std::set<std::string> entryNames(const std::string& dir) {
  const std::vector<std::string> names = listingOrder(dir);
  return {names.begin(), names.end()};
}

void withStackLeft(std::size_t bytes, const std::function<void()>& body) {
  MEMORY_BASIC_INFORMATION stack{};
  if (VirtualQuery(&stack, &stack, sizeof stack) == 0) throw std::runtime_error("VirtualQuery");
  const std::size_t free =
      static_cast<std::size_t>(reinterpret_cast<char*>(&stack) - static_cast<char*>(stack.AllocationBase));
  if (free <= bytes) throw std::runtime_error("less stack left than asked for");
  // Probed page by page on the way down, as Windows wants its stack grown.
  volatile char* taken = static_cast<volatile char*>(__builtin_alloca(free - bytes));
  taken[0] = 0;
  body();
}

// Catches platform::Panic alone; other exceptions pass on to the caller.
std::string panicText(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::Panic& p) {
    return p.text();
  }
  return "(no panic)";
}

}  // namespace testsupport
