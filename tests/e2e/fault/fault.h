// Platform faults on purpose, for the updater variants that test how faults end a run. Such a
// variant is built with UPDATER_TEST_FAULT = "<point>: <kind>", for example "pass: stack overflow";
// the shipped programs never include this header.
#pragma once

#include <string_view>

namespace test_fault {

inline int* volatile nowhere = nullptr;
inline volatile int zero = 0;

[[gnu::noinline]] inline int overflow(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (zero < 0) return 0;  // never; keeps the compiler from seeing an endless recursion
  return overflow(depth + 1) + frame[0];
}

// Faults as UPDATER_TEST_FAULT says when it names `point`; otherwise does nothing.
inline void at(std::string_view point) {
  const std::string_view fault = UPDATER_TEST_FAULT;
  if (!fault.starts_with(point) || !fault.substr(point.size()).starts_with(": ")) return;
  const std::string_view kind = fault.substr(point.size() + 2);
  if (kind == "access violation") *nowhere = 1;
  if (kind == "stack overflow") overflow(0);
  if (kind == "division by zero") zero = 1 / zero;
}

}  // namespace test_fault
