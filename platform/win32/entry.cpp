/*
 * Wraps the program body in a catch-all; the message is built inside the handler, while the
 * exception is still current.
 */
#include "platform/win32/entry.h"

#include "platform/error.h"
#include "platform/win32/sys.h"

namespace platform {

int runMain(const std::function<int()>& body) {
  try {
    return body();
  } catch (...) {
    sys::writeStderr("panic: " + describeCurrentException() + "\n");
    return 2;
  }
}

}  // namespace platform
