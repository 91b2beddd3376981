#include "platform/fault.h"

#include <cstdio>
#include <string_view>

namespace platform {

namespace {

struct Kind {
  std::uint32_t code;
  const char* name;
};

// The exception codes a program can meet, as the platform numbers them.
constexpr Kind kKinds[] = {
    {0xC0000005, "access violation"},
    {0xC00000FD, "stack overflow"},
    {0xC0000094, "integer division by zero"},
    {0xC0000095, "integer overflow"},
    {0xC000001D, "illegal instruction"},
    {0xC0000096, "privileged instruction"},
    {0xC0000006, "in-page error"},
    {0xC000008C, "array bounds exceeded"},
    {0x80000002, "datatype misalignment"},
    {0x80000003, "breakpoint"},
    {0xC000008D, "floating-point denormal operand"},
    {0xC000008E, "floating-point division by zero"},
    {0xC000008F, "floating-point inexact result"},
    {0xC0000090, "floating-point invalid operation"},
    {0xC0000091, "floating-point overflow"},
    {0xC0000092, "floating-point stack check"},
    {0xC0000093, "floating-point underflow"},
    {0xC0000025, "noncontinuable exception"},
    {0xC0000026, "invalid disposition"},
    {0xC0000374, "heap corruption"},
    {0xC0000409, "stack buffer overrun"},
};

std::string hex(std::uintptr_t value) {
  char buf[2 + 2 * sizeof value + 1];
  std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(value));
  return buf;
}

}  // namespace

std::string describeFault(const Fault& fault) {
  std::string text = "runtime error: ";
  std::string_view name = "exception";
  for (const Kind& k : kKinds)
    if (k.code == fault.code) name = k.name;
  text += name;
  if (fault.access) {
    switch (fault.access->operation) {
      case 0: text += " reading"; break;
      case 1: text += " writing"; break;
      case 8: text += " executing"; break;
      default: text += " accessing"; break;
    }
    text += " address " + hex(fault.access->address);
  }
  return text + " (exception " + hex(fault.code) + " at " + hex(fault.address) + ")";
}

}  // namespace platform
