// Files and directories. UTF-8 paths, error texts "<step> <path>: <system message>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::fs {

// Sharing granted to other opens of the same file.
enum Share : unsigned { kShareNone = 0, kShareRead = 1, kShareWrite = 2, kShareDelete = 4 };

enum class Disposition {
  OpenExisting,      // fail when missing
  CreateOrTruncate,  // created when missing, otherwise emptied; its attributes stay
  CreateOrOpen,      // created when missing, never truncated
  CreateNew,         // fail when present
};

struct OpenMode {
  bool read = false;
  bool write = false;
  bool append = false;  // every write lands at the end of the file
  Disposition disposition = Disposition::OpenExisting;
  unsigned share = kShareRead | kShareWrite;
  bool writeThrough = false;
};

// An open handle and the path it was opened by; closed on destruction, the result dropped.
class OpenHandle {
 public:
  OpenHandle(OpenHandle&& other) noexcept;
  OpenHandle& operator=(OpenHandle&& other) noexcept;
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  ~OpenHandle();

  // "close <path>: ..." on failure; nothing to do when already closed.
  Result<void> close();
  bool isOpen() const { return handle_ != nullptr; }
  const std::string& path() const { return path_; }

 protected:
  OpenHandle() = default;
  OpenHandle(void* handle, std::string_view path) : handle_(handle), path_(path) {}
  void* handle_ = nullptr;  // HANDLE
  std::string path_;
};

class File : public OpenHandle {
 public:
  File() = default;

  // Reads up to `size` bytes; 0 at the end of the file.
  Result<std::size_t> read(void* buffer, std::size_t size);
  // Reads at an absolute offset.
  Result<std::size_t> readAt(void* buffer, std::size_t size, std::uint64_t offset);
  // Writes all of `data` (one system write while it fits) and returns the count written;
  // on failure the error and the count that did land are both reported.
  struct WriteResult {
    std::size_t written = 0;
    std::optional<Error> error;
  };
  WriteResult write(std::string_view data);
  Result<std::uint64_t> size() const;
  Result<void> flush();

 private:
  friend Result<File> open(std::string_view path, const OpenMode& mode);
  using OpenHandle::OpenHandle;
};

Result<File> open(std::string_view path, const OpenMode& mode);

struct FileInfo {
  bool isDirectory = false;
  bool isReadOnly = false;
  bool isReparsePoint = false;
  std::uint64_t size = 0;
};
Result<FileInfo> stat(std::string_view path);

Result<void> makeDirectory(std::string_view path);               // one level
Result<void> removeFile(std::string_view path);                  // DeleteFileW
Result<void> removeEmptyDirectory(std::string_view path);        // RemoveDirectoryW
Result<void> setReadOnly(std::string_view path, bool readOnly);  // other attributes kept

// Atomic replacement of `target` by `source` (both in one folder): the old file, when there is
// one, is replaced in one step; a missing target is created by the move. Write-through.
// A read-only target is refused at once, as Windows does (Wine would replace it). While another
// program holds either file (a sharing violation or access denied), the move is tried again for
// about two seconds before it fails.
Result<void> replaceFile(std::string_view source, std::string_view target);

// Forces the file's data out to the disk (FlushFileBuffers), so that a rename that follows
// cannot reach the disk ahead of it. A read-only file keeps its attribute.
Result<void> syncFile(std::string_view path);

struct DirEntry {
  std::string name;
  bool isDirectory = false;
  bool isReparsePoint = false;
  bool isReadOnly = false;
};

// An open directory: opened, then listed whole, then closed.
class Directory : public OpenHandle {
 public:
  Directory() = default;
  // Every entry except "." and "..", in the order the file system lists them.
  Result<std::vector<DirEntry>> readAll();

 private:
  friend Result<Directory> openDirectory(std::string_view path);
  using OpenHandle::OpenHandle;
};
Result<Directory> openDirectory(std::string_view path);

// Removes `path` with everything in it: read-only files are deleted too, links are removed as
// links and never entered, the removal goes on past failures and reports the first one.
// A path that does not exist counts as removed.
Result<void> removeAll(std::string_view path);

// Every entry below `top`, a folder ahead of what it holds, each named by its path relative to
// `top` ("a\b.txt"). Links are listed as entries and never entered. Walked with a work list:
// trees may nest thousands of levels deep.
Result<std::vector<DirEntry>> listTree(std::string_view top);

// syncFile for every file below `top`; the first failure ends it.
Result<void> syncTree(std::string_view top);

// What tells one file or directory from every other on the machine, whatever path names it
// (8.3 short names, letter case, links on the way).
struct FileId {
  std::uint32_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};
Result<FileId> fileIdentity(std::string_view path);

// GetFullPathNameW.
Result<std::string> fullPath(std::string_view path);

// GetTempPathW as reported (normally with a trailing backslash); empty when nothing.
std::string tempPath();

}  // namespace platform::fs
