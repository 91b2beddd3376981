/*
 * Rethrows the exception being handled to pick its text by type; outside a catch handler the bare
 * throw terminates.
 */
#include "platform/error.h"

#include <new>

namespace platform {

std::string describeCurrentException() {
  try {
    throw;
  } catch (const Panic& p) {
    return p.text();
  } catch (const std::bad_alloc&) {
    return "runtime error: out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace platform
