#include "platform/win32/sys.h"

int main() {
  platform::sys::writeStdout("ok");
  return 0;
}
