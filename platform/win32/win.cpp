/*
 * Converts between the program's UTF-8 and the wide strings of the Windows API, and turns system
 * error codes into Error texts.
 */
#include "platform/win32/win.h"

#include "platform/path.h"
#include "platform/text.h"

namespace platform::win32 {

std::wstring wide(std::string_view utf8) {
  const std::u16string s = utf8ToUtf16(utf8);
  // Copying unit by unit is enough, since wchar_t is a 16-bit UTF-16 unit on Windows.
  return std::wstring(s.begin(), s.end());
}

std::string narrow(std::wstring_view utf16) {
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

std::wstring apiPath(std::string_view p) {
  // CreateDirectory's limit is MAX_PATH - 12; from there on only the \\?\ form works, and the
  // API then does no normalisation of its own, so the path is made absolute and clean here.
  // The limit counts UTF-16 units, as the API does.
  const std::wstring w = wide(p);
  // 248 is MAX_PATH (260) less 12. Shorter paths, and those without a drive letter, pass
  // unchanged.
  if (w.size() < 248 || !path::hasDriveLetter(p)) return w;
  std::string full;
  // "C:\x" is already absolute. "C:x" depends on the current directory of drive C, which only the
  // system can fill in. The length test above guarantees that p[2] exists.
  if (path::isSeparator(p[2])) {
    full = path::clean(p);
  } else {
    const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    std::wstring buf(n, L'\0');
    const DWORD m = GetFullPathNameW(w.c_str(), n, buf.data(), nullptr);
    // n counts the terminator and m does not, so success means m < n. On failure the path goes to
    // the API as it was given.
    if (m == 0 || m >= n) return w;
    buf.resize(m);
    full = path::clean(narrow(buf));
  }
  return L"\\\\?\\" + wide(full);
}

std::string systemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // English is tried first, then whatever language the system has. Inserts are ignored because no
  // arguments are passed for them. The system allocates the text and stores its address in buf,
  // hence the cast and the LocalFree.
  DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0) n = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n != 0 && buf != nullptr) {
    text = narrow(std::wstring_view(buf, n));
    LocalFree(buf);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

Error sysError(std::string_view step, std::string_view path, DWORD code) {
  return Error(std::string(step) + " " + std::string(path) + ": " + systemMessage(code));
}

Error sysError(std::string_view step, DWORD code) {
  return Error(std::string(step) + ": " + systemMessage(code));
}

Result<Handle> openNull(DWORD access) {
  // TRUE makes the handle inheritable; a child could not use it otherwise.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle h(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return fail(sysError("open", "NUL", GetLastError()));
  return h;
}

}  // namespace platform::win32
