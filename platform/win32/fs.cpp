#include "platform/win32/fs.h"

#include <algorithm>
#include <limits>

#include "platform/path.h"
#include "platform/win32/win.h"

namespace platform::fs {

using win32::apiPath;
using win32::sysError;

namespace {

HANDLE toHandle(void* h) {
  return static_cast<HANDLE>(h);
}

// The second code also covers a missing parent directory, not just a missing last component.
bool isMissing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// How long a replacement waits for another program to let go of the file, and between tries.
constexpr ULONGLONG kReplaceRetryMs = 2000;
constexpr DWORD kReplaceRetryWaitMs = 50;

}  // namespace

OpenHandle::OpenHandle(OpenHandle&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  // The source gives up the handle, so its destructor does not close what now belongs to this
  // object.
  other.handle_ = nullptr;
}

OpenHandle& OpenHandle::operator=(OpenHandle&& other) noexcept {
  // Assigning an object to itself would otherwise close the handle it is meant to keep.
  if (this != &other) {
    static_cast<void>(close());
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = nullptr;
  }
  return *this;
}

OpenHandle::~OpenHandle() {
  static_cast<void>(close());
}

Result<void> OpenHandle::close() {
  if (handle_ == nullptr) return {};
  HANDLE h = toHandle(handle_);
  // Cleared before the system call, so even a failed close is not repeated by the destructor or a
  // second close().
  handle_ = nullptr;
  if (!CloseHandle(h)) return fail(sysError("close", path_, GetLastError()));
  return {};
}

Result<File> open(std::string_view path, const OpenMode& mode) {
  DWORD access = 0;
  if (mode.read) access |= GENERIC_READ;
  // Append wins over write. With FILE_APPEND_DATA and no general write access, the system itself
  // places the data at the end of the file, wherever the file position is.
  if (mode.append) {
    access |= FILE_APPEND_DATA;
  } else if (mode.write) {
    access |= GENERIC_WRITE;
  }
  // With no bits set the file is opened exclusively: other opens fail until this handle is closed.
  DWORD share = 0;
  if (mode.share & kShareRead) share |= FILE_SHARE_READ;
  if (mode.share & kShareWrite) share |= FILE_SHARE_WRITE;
  if (mode.share & kShareDelete) share |= FILE_SHARE_DELETE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode.disposition) {
    case Disposition::OpenExisting: disposition = OPEN_EXISTING; break;
    // Opened, then truncated: CREATE_ALWAYS refuses an existing hidden or system file and
    // replaces the attributes of the file it truncates.
    case Disposition::CreateOrTruncate: disposition = OPEN_ALWAYS; break;
    case Disposition::CreateOrOpen: disposition = OPEN_ALWAYS; break;
    case Disposition::CreateNew: disposition = CREATE_NEW; break;
  }
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (mode.writeThrough) flags |= FILE_FLAG_WRITE_THROUGH;
  const std::wstring p = apiPath(path);
  HANDLE h = CreateFileW(p.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(sysError("open", path, GetLastError()));
  // On success with OPEN_ALWAYS the last error tells an opened file from a created one. It is read
  // at once, before the string copy below can disturb it.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  File f;
  // The handle is owned from here on, so the error return after a failed truncation closes it.
  f.handle_ = h;
  f.path_ = std::string(path);
  // The position of a fresh handle is 0, so setting the end there empties the file. This needs
  // write access; a file just created is empty already and is left alone.
  if (mode.disposition == Disposition::CreateOrTruncate && existed && !SetEndOfFile(h)) {
    return fail(sysError("truncate", path, GetLastError()));
  }
  return f;
}

Result<std::size_t> File::read(void* buffer, std::size_t size) {
  DWORD got = 0;
  // The system takes a 32-bit count, so one call reads at most 1 GiB; a caller that needs more has
  // to loop.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(toHandle(handle_), buffer, want, &got, nullptr)) {
    const DWORD code = GetLastError();
    // A pipe whose writer has closed counts as the end of the data, not as a failure.
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    return fail(sysError("read", path_, code));
  }
  return got;
}

Result<std::size_t> File::readAt(void* buffer, std::size_t size, std::uint64_t offset) {
  OVERLAPPED ov{};
  // The offset is split into 32-bit halves: 0x100000005 becomes low 5 and high 1. On a synchronous
  // handle this read also moves the file position, so a later read() continues after it.
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(toHandle(handle_), buffer, want, &got, &ov)) {
    const DWORD code = GetLastError();
    // With an explicit offset, reading at or past the end is a system error, turned here into the
    // usual count of 0.
    if (code == ERROR_HANDLE_EOF) return 0;
    return fail(sysError("read", path_, code));
  }
  return got;
}

// Empty data makes no system call and succeeds with a count of 0.
File::WriteResult File::write(std::string_view data) {
  WriteResult r;
  while (r.written < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - r.written, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(toHandle(handle_), data.data() + r.written, chunk, &put, nullptr)) {
      r.error = sysError("write", path_, GetLastError());
      return r;
    }
    r.written += put;
    // A write that succeeds but moves nothing would keep the loop running forever, so it is
    // reported as a write fault.
    if (put == 0) {
      r.error = sysError("write", path_, ERROR_WRITE_FAULT);
      return r;
    }
  }
  return r;
}

Result<std::uint64_t> File::size() const {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(toHandle(handle_), &s)) return fail(sysError("stat", path_, GetLastError()));
  return static_cast<std::uint64_t>(s.QuadPart);
}

// The system flushes only through a handle opened with write access.
Result<void> File::flush() {
  if (!FlushFileBuffers(toHandle(handle_))) return fail(sysError("sync", path_, GetLastError()));
  return {};
}

Result<FileInfo> stat(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  const std::wstring p = apiPath(path);
  // An empty path is refused before the system is asked, with a fixed code, because no call has
  // set the last error. For a link the attributes are those of the link itself, not of its target.
  if (path.empty() || !GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) {
    return fail(sysError("stat", path, path.empty() ? ERROR_PATH_NOT_FOUND : GetLastError()));
  }
  FileInfo info;
  info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isReadOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.isReparsePoint = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // The size arrives in two 32-bit halves: high 1 and low 0 mean 4 GiB.
  info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return info;
}

Result<void> makeDirectory(std::string_view path) {
  const std::wstring p = apiPath(path);
  if (!CreateDirectoryW(p.c_str(), nullptr)) return fail(sysError("mkdir", path, GetLastError()));
  return {};
}

Result<void> removeFile(std::string_view path) {
  const std::wstring p = apiPath(path);
  // A read-only file is refused here; removeAll is the one that lifts the attribute.
  if (!DeleteFileW(p.c_str())) return fail(sysError("remove", path, GetLastError()));
  return {};
}

Result<void> removeEmptyDirectory(std::string_view path) {
  const std::wstring p = apiPath(path);
  if (!RemoveDirectoryW(p.c_str())) return fail(sysError("remove", path, GetLastError()));
  return {};
}

Result<void> setReadOnly(std::string_view path, bool readOnly) {
  const std::wstring p = apiPath(path);
  const DWORD attrs = GetFileAttributesW(p.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return fail(sysError("chmod", path, GetLastError()));
  DWORD wanted = readOnly ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~DWORD{FILE_ATTRIBUTE_READONLY});
  // A file whose single attribute was read-only leaves 0 here, and FILE_ATTRIBUTE_NORMAL is the
  // value Windows uses for having no attributes.
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (wanted != attrs && !SetFileAttributesW(p.c_str(), wanted)) {
    return fail(sysError("chmod", path, GetLastError()));
  }
  return {};
}

Result<void> replaceFile(std::string_view source, std::string_view target) {
  const std::wstring s = apiPath(source);
  const std::wstring t = apiPath(target);
  auto readOnlyTarget = [&] {
    const DWORD attrs = GetFileAttributesW(t.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  };
  // Virus scanners and indexers open a fresh file for a moment without delete sharing, which
  // refuses the move; it is tried again for a while. A read-only target is refused for good.
  const ULONGLONG deadline = GetTickCount64() + kReplaceRetryMs;
  for (;;) {
    if (readOnlyTarget()) return fail(sysError("rename", target, ERROR_ACCESS_DENIED));
    if (MoveFileExW(s.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD code = GetLastError();
    if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) || GetTickCount64() >= deadline) {
      return fail(sysError("rename", target, code));
    }
    Sleep(kReplaceRetryWaitMs);
  }
}

Result<Directory> openDirectory(std::string_view path) {
  const std::wstring p = apiPath(path);
  // FILE_FLAG_BACKUP_SEMANTICS is required to get a handle to a directory. It does not refuse a
  // plain file, which is why readAll checks the attribute. A link is followed here, so removeAll
  // sorts links out first.
  HANDLE h =
      CreateFileW(p.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(sysError("open", path, GetLastError()));
  return Directory(h, path);
}

Result<std::vector<DirEntry>> Directory::readAll() {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(toHandle(handle_), &info)) {
    return fail(sysError("readdir", path_, GetLastError()));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return fail(sysError("readdir", path_, ERROR_DIRECTORY));
  }
  // Listed through the open handle itself, so that closing it is closing the listing.
  std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
  // The buffer is built from 64-bit elements because the entries hold 64-bit fields and need that
  // alignment.
  const DWORD bufferSize = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
  std::vector<DirEntry> entries;
  // Each call continues where the last one stopped, the position being kept in the handle; the
  // listing is complete only when the system reports ERROR_NO_MORE_FILES.
  for (;;) {
    if (!GetFileInformationByHandleEx(toHandle(handle_), FileIdBothDirectoryInfo, buffer.data(),
                                      bufferSize)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) return entries;
      return fail(sysError("readdir", path_, code));
    }
    const char* at = reinterpret_cast<const char*>(buffer.data());
    for (;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      // The name has no terminator and its length is in bytes: 10 bytes are 5 characters.
      const std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        DirEntry d;
        d.name = win32::narrow(name);
        d.isDirectory = (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        d.isReparsePoint = (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        d.isReadOnly = (e->FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        entries.push_back(std::move(d));
      }
      // Offsets count from the current entry, and 0 marks the last entry in this buffer, not in
      // the directory.
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
}

namespace {

// A file, or a link as itself; a read-only one has its attribute cleared and is tried again.
Result<void> removeLeaf(const std::string& path, DWORD attrs) {
  const std::wstring p = apiPath(path);
  const bool directory = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (directory ? RemoveDirectoryW(p.c_str()) : DeleteFileW(p.c_str())) return {};
  DWORD code = GetLastError();
  if (isMissing(code)) return {};
  if ((attrs & FILE_ATTRIBUTE_READONLY) != 0 && code == ERROR_ACCESS_DENIED &&
      SetFileAttributesW(p.c_str(), (attrs & ~DWORD{FILE_ATTRIBUTE_READONLY}) | FILE_ATTRIBUTE_NORMAL)) {
    if (directory ? RemoveDirectoryW(p.c_str()) : DeleteFileW(p.c_str())) return {};
    code = GetLastError();
  }
  return fail(sysError("remove", path, code));
}

}  // namespace

// Depth first through a work list rather than the call stack, since a package decides how deep
// its trees go. One path text is kept and grown and cut as the walk goes down and up.
Result<void> removeAll(std::string_view path) {
  struct Level {
    std::size_t pathLength;  // of `current` when it names this directory
    std::vector<DirEntry> entries;
    std::size_t next = 0;
  };
  std::vector<Level> levels;
  std::string current(path);
  std::optional<Error> first;
  auto note = [&](Error e) {
    if (!first) first = std::move(e);
  };
  // Removes a file or a link at once; a directory is listed and becomes the level to empty.
  auto enter = [&] {
    const std::wstring p = apiPath(current);
    const DWORD attrs = GetFileAttributesW(p.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
      if (const DWORD code = GetLastError(); !isMissing(code)) note(sysError("remove", current, code));
      return;
    }
    // A link is removed as a link; a link to a directory is a directory entry of its own.
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      if (Result<void> r = removeLeaf(current, attrs); !r) note(r.error());
      return;
    }
    Result<Directory> dir = openDirectory(current);
    if (!dir) return note(dir.error());
    Result<std::vector<DirEntry>> entries = dir->readAll();
    static_cast<void>(dir->close());
    if (!entries) return note(entries.error());
    levels.push_back({current.size(), std::move(*entries)});
  };

  enter();
  while (!levels.empty()) {
    Level& level = levels.back();
    // Back to the path of the directory being emptied.
    if (levels.size() == 1) {
      current = path;
    } else {
      current.resize(level.pathLength);
    }
    if (level.next < level.entries.size()) {
      const std::string& name = level.entries[level.next++].name;
      // Below the first level the path is clean already and a listed name is one component,
      // so appending is the cleaning join.
      if (levels.size() == 1) {
        current = path::join(path, name);
      } else {
        current += '\\';
        current += name;
      }
      enter();
      continue;
    }
    if (!RemoveDirectoryW(apiPath(current).c_str())) {
      if (const DWORD code = GetLastError(); !isMissing(code)) note(sysError("remove", current, code));
    }
    levels.pop_back();
  }
  if (first) return fail(*first);
  return {};
}

Result<std::string> fullPath(std::string_view path) {
  const std::wstring w = win32::wide(path);
  // Asked for the size first: this count includes the terminator, the later one does not, so C:\a
  // gives n = 5 and m = 4. A second result of n or more means the path grew between the calls.
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return fail(sysError("GetFullPathName", path, GetLastError()));
  std::wstring buf(n, L'\0');
  DWORD m = GetFullPathNameW(w.c_str(), n, buf.data(), nullptr);
  if (m == 0 || m >= n)
    return fail(sysError("GetFullPathName", path, m == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER));
  buf.resize(m);
  return win32::narrow(buf);
}

std::string tempPath() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // A count above the buffer size is the size needed, not a length written, so the buffer must not
  // be read.
  if (n == 0 || n > MAX_PATH + 1) return "";
  return win32::narrow(std::wstring_view(buf, n));
}

Result<void> syncFile(std::string_view path) {
  const std::wstring p = apiPath(path);
  auto openForWrite = [&] {
    return win32::Handle(CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  win32::Handle h = openForWrite();
  if (!h) {
    // Flushing needs write access, which a read-only file refuses; the attribute is lifted meanwhile.
    DWORD code = GetLastError();
    const DWORD attrs = GetFileAttributesW(p.c_str());
    // Only a refusal explained by the read-only attribute goes on; otherwise the code of the first
    // open is reported, saved before the attribute query could replace it.
    if (code != ERROR_ACCESS_DENIED || attrs == INVALID_FILE_ATTRIBUTES ||
        (attrs & FILE_ATTRIBUTE_READONLY) == 0) {
      return fail(sysError("sync", path, code));
    }
    if (!SetFileAttributesW(p.c_str(), (attrs & ~DWORD{FILE_ATTRIBUTE_READONLY}) | FILE_ATTRIBUTE_NORMAL)) {
      return fail(sysError("sync", path, GetLastError()));
    }
    h = openForWrite();
    // Saved before the attributes are restored, which happens whether or not the second open
    // worked, so a failure leaves the file read-only as before.
    code = GetLastError();
    // The open handle keeps its write access.
    if (!SetFileAttributesW(p.c_str(), attrs)) return fail(sysError("chmod", path, GetLastError()));
    if (!h) return fail(sysError("sync", path, code));
  }
  if (!FlushFileBuffers(h.get())) return fail(sysError("sync", path, GetLastError()));
  // Closed explicitly, because the destructor could not report a failure.
  if (!h.close()) return fail(sysError("close", path, GetLastError()));
  return {};
}

Result<std::vector<DirEntry>> listTree(std::string_view top) {
  std::vector<DirEntry> all;
  std::vector<std::string> pending{""};  // folders still to list, relative to `top`
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    Result<Directory> dir =
        openDirectory(folder.empty() ? std::string(top) : std::string(top) + "\\" + folder);
    if (!dir) return fail(dir.error());
    Result<std::vector<DirEntry>> entries = dir->readAll();
    static_cast<void>(dir->close());  // only read from
    if (!entries) return fail(entries.error());
    for (DirEntry& e : *entries) {
      if (!folder.empty()) e.name = folder + "\\" + e.name;
      if (e.isDirectory && !e.isReparsePoint) pending.push_back(e.name);
      all.push_back(std::move(e));
    }
  }
  return all;
}

Result<void> syncTree(std::string_view top) {
  Result<std::vector<DirEntry>> entries = listTree(top);
  if (!entries) return fail(entries.error());
  for (const DirEntry& e : *entries) {
    if (e.isDirectory || e.isReparsePoint) continue;
    if (Result<void> r = syncFile(std::string(top) + "\\" + e.name); !r) return r;
  }
  return {};
}

Result<FileId> fileIdentity(std::string_view path) {
  const std::wstring p = apiPath(path);
  // No access asked for: neither a file in use nor a directory refuses this open.
  win32::Handle h(CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return fail(sysError("open", path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info)) return fail(sysError("stat", path, GetLastError()));
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace platform::fs
