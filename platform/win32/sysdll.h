// System DLLs that Windows does not always resolve from the system directory (WinHTTP,
// WinTrust, Crypt32) are loaded at run time from there only, never from the program's folder:
// a package's programs run from the scratch folder beside whatever DLLs the package holds.
#pragma once

#include "platform/win32/win.h"

namespace platform::win32 {

// The module loaded from the system directory; nullptr when it cannot be loaded.
HMODULE systemLibrary(const wchar_t* name);

// A function of a system DLL; nullptr when missing.
template <class Fn>
Fn systemProc(const wchar_t* dll, const char* name) {
  HMODULE m = systemLibrary(dll);
  if (m == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

}  // namespace platform::win32
