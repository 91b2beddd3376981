// The one header that includes <windows.h>. Only platform/win32 sources include it.
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // Windows 7
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::win32 {

// UTF-8 <-> the API's wide strings.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The path as handed to the API: extended-length form for long drive paths.
std::wstring apiPath(std::string_view path);

// The system's message for an error code, without the trailing line end.
std::string systemMessage(DWORD code);

// The one place where a file-system error text is made: "<step> <path>: <message>".
Error sysError(std::string_view step, std::string_view path, DWORD code);
// An error of an operation without a path: "<step>: <message>".
Error sysError(std::string_view step, DWORD code);

// Owns one handle; Traits says what is invalid and how to close.
template <class Traits>
class UniqueHandle {
 public:
  using Type = typename Traits::Type;
  UniqueHandle() = default;
  explicit UniqueHandle(Type h) : h_(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Type get() const { return h_; }
  explicit operator bool() const { return Traits::valid(h_); }
  Type release() {
    Type h = h_;
    h_ = Traits::invalid();
    return h;
  }
  // Closes and reports whether the close succeeded (true when nothing was open).
  bool close() {
    if (!Traits::valid(h_)) return true;
    const bool ok = Traits::close(release());
    return ok;
  }
  void reset() { close(); }

 private:
  Type h_ = Traits::invalid();
};

struct KernelHandleTraits {
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(Type h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static bool close(Type h) { return CloseHandle(h) != 0; }
};
using Handle = UniqueHandle<KernelHandleTraits>;

struct FindHandleTraits {
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(Type h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static bool close(Type h) { return FindClose(h) != 0; }
};
using FindHandle = UniqueHandle<FindHandleTraits>;

struct RegKeyTraits {
  using Type = HKEY;
  static Type invalid() { return nullptr; }
  static bool valid(Type h) { return h != nullptr; }
  static bool close(Type h) { return RegCloseKey(h) == ERROR_SUCCESS; }
};
using RegKey = UniqueHandle<RegKeyTraits>;

// An inheritable handle to the null device, the way a child's unused stream is given to it.
Result<Handle> openNull(DWORD access);

}  // namespace platform::win32
