/*
 * Wraps the Win32 calls about the running process behind UTF-8 strings and plain types, so that
 * callers need no Windows header. Nothing is cached: each call asks the system anew.
 */
#include "platform/win32/sys.h"

#include "platform/cmdline.h"
#include "platform/win32/win.h"

namespace platform::sys {

std::string commandLine() {
  const wchar_t* line = GetCommandLineW();
  return line == nullptr ? std::string() : win32::narrow(line);
}

std::string executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    // A path that does not fit is cut and n equals the buffer size, so only n below the size is a
    // whole path. Otherwise the buffer doubles: 260, 520, 1040.
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) {
      buf.resize(n);
      return win32::narrow(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

std::vector<std::string> arguments() {
  const std::string line = commandLine();
  if (line.empty()) return {executablePath()};
  return cmdline::split(line);
}

namespace {
bool writeHandle(DWORD which, std::string_view bytes) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    // One call may take only part of the bytes, so the loop goes on from `done`; a success that
    // wrote nothing counts as failure, or the loop might never end.
    if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr) ||
        put == 0) {
      return false;
    }
    done += put;
  }
  return true;
}
}  // namespace

bool writeStdout(std::string_view bytes) {
  return writeHandle(STD_OUTPUT_HANDLE, bytes);
}
bool writeStderr(std::string_view bytes) {
  return writeHandle(STD_ERROR_HANDLE, bytes);
}

std::optional<std::string> getEnv(std::string_view name) {
  const std::wstring n = win32::wide(name);
  // Cleared first, so that an ERROR_ENVVAR_NOT_FOUND left by an earlier call cannot make a
  // variable look unset.
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring buf(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(n.c_str(), buf.data(), size);
  // The first call counts the terminator and the second does not: "abc" gives size 4, then got 3.
  buf.resize(got < size ? got : 0);
  return win32::narrow(buf);
}

LocalTime localTime() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

void exitNow(int status) {
  ExitProcess(static_cast<UINT>(status));
}

void restrictDllSearch() {
  // SetDefaultDllDirectories exists from Windows 8 (and 7 with KB2533623); kernel32 is always
  // loaded, so looking it up there loads nothing.
  using Fn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (fn != nullptr) fn(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace platform::sys
