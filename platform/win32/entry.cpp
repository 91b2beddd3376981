#include "platform/win32/entry.h"

#include "platform/error.h"
#include "platform/win32/fault.h"
#include "platform/win32/sys.h"

namespace platform {

namespace {

constexpr int kPanicStatus = 2;

void reportPanic(const std::string& text) {
  sys::writeStderr("panic: " + text + "\n");
}

}  // namespace

int runMain(const std::function<int()>& body) {
  // A platform fault ends the program as an escaped panic does.
  const fault::RecoveryPoint faults(reportPanic, kPanicStatus);
  try {
    return body();
  } catch (...) {
    reportPanic(describeCurrentException());
    return kPanicStatus;
  }
}

}  // namespace platform
