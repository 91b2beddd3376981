/*
 * Opens an existing key under HKEY_LOCAL_MACHINE for writing and stores strings in it.
 * openMachineKeyForWrite() wraps the raw key in a MachineKey, which owns it and closes it when
 * destroyed; setString() then writes through it. Text comes in narrow and is widened for the
 * system calls.
 */
#include "platform/win32/registry.h"

#include <string>

#include "platform/win32/win.h"

namespace platform::registry {

struct MachineKey::Impl {
  win32::RegKey key;  // RegCloseKey on the way out, result dropped
};

MachineKey::MachineKey(std::unique_ptr<Impl> handle) : handle_(std::move(handle)) {}
MachineKey::MachineKey(MachineKey&& other) noexcept = default;
MachineKey& MachineKey::operator=(MachineKey&& other) noexcept = default;
MachineKey::~MachineKey() = default;

// Standard write rights, set value, create subkey; no view flag, so the process's own view.
static_assert(KEY_WRITE == 0x20006);

Result<MachineKey> openMachineKeyForWrite(std::string_view subKey) {
  const std::wstring name = win32::wide(subKey);
  HKEY key = nullptr;
  // Registry functions return their error code directly, so the message is built from status and
  // not from GetLastError().
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_WRITE, &key);
  if (status != ERROR_SUCCESS) return fail(win32::systemMessage(static_cast<DWORD>(status)));
  return MachineKey(std::make_unique<MachineKey::Impl>(win32::RegKey(key)));
}

Result<void> MachineKey::setString(std::string_view name, std::string_view data) {
  const std::wstring valueName = win32::wide(name);
  const std::wstring value = win32::wide(data);
  // The size is in bytes and includes the terminating zero: "abc" takes (3 + 1) * 2 = 8.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = RegSetValueExW(handle_->key.get(), valueName.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  if (status != ERROR_SUCCESS) return fail(win32::systemMessage(static_cast<DWORD>(status)));
  return {};
}

}  // namespace platform::registry
