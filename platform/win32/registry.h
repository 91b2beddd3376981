// Values in existing keys under HKEY_LOCAL_MACHINE. Errors carry the system's message alone.
#pragma once

#include <memory>
#include <string_view>

#include "platform/error.h"

namespace platform::registry {

// An open key; closed when it goes, the close result dropped.
class MachineKey {
 public:
  MachineKey(MachineKey&& other) noexcept;
  MachineKey& operator=(MachineKey&& other) noexcept;
  ~MachineKey();

  // Sets `name` to `data` as REG_SZ, the data with its terminating zero; replaces any value
  // of that name, whatever it held.
  Result<void> setString(std::string_view name, std::string_view data);

 private:
  struct Impl;
  explicit MachineKey(std::unique_ptr<Impl> handle);
  friend Result<MachineKey> openMachineKeyForWrite(std::string_view subKey);
  std::unique_ptr<Impl> handle_;
};

// Opens the existing key `subKey` with write access (KEY_WRITE) in the process's default
// registry view; a missing key is not created.
Result<MachineKey> openMachineKeyForWrite(std::string_view subKey);

}  // namespace platform::registry
