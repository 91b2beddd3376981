// The text of a platform fault (an access violation, a stack overflow, ...), as a recovery point
// reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct Fault {
  std::uint32_t code = 0;      // the exception code
  std::uintptr_t address = 0;  // of the faulting instruction
  // For an access violation or an in-page error: what the instruction did (0 read, 1 write,
  // 8 execute) and at which address.
  struct Access {
    std::uint32_t operation = 0;
    std::uintptr_t address = 0;
  };
  std::optional<Access> access;
};

// "runtime error: " + the kind (with what the access was) + " (exception 0x<code> at 0x<address>)",
// e.g. "runtime error: access violation writing address 0x00000000 (exception 0xc0000005 at
// 0x0040165b)".
std::string describeFault(const Fault& fault);

}  // namespace platform
