// Platform faults: access violations, stack overflows, integer division by zero and the like.
// With the toolchain's exception model they are no C++ exceptions, so no catch sees them and
// nothing can be unwound. Instead the innermost live recovery point reports the fault and the
// process ends at once with the status that recovery point leads to.
#pragma once

#include <functional>
#include <string>

namespace platform::fault {

class RecoveryPoint {
 public:
  // While this lives and no inner one does, a fault on any thread calls `report` with the
  // fault's text (platform::describeFault) and ends the process with `status`. Stack is kept in
  // reserve on the calling thread, so that a stack overflow there can still be reported.
  RecoveryPoint(std::function<void(const std::string& text)> report, int status);
  ~RecoveryPoint();
  RecoveryPoint(const RecoveryPoint&) = delete;
  RecoveryPoint& operator=(const RecoveryPoint&) = delete;

  // The process's handler of unhandled exceptions; `exceptionPointers` is EXCEPTION_POINTERS*.
  static long onUnhandled(void* exceptionPointers);

 private:
  std::function<void(const std::string&)> report_;
  int status_;
  RecoveryPoint* outer_;
};

}  // namespace platform::fault
