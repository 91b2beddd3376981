#include "platform/win32/fault.h"

#include <atomic>

#include "platform/fault.h"
#include "platform/win32/win.h"

namespace platform::fault {

namespace {

// What the report of a fault may take of the faulting thread's stack: formatting and writing one
// line. With this guarantee Windows raises a stack overflow while that much is still left.
constexpr ULONG kStackReserve = 64 * 1024;

std::atomic<RecoveryPoint*> innermost{nullptr};
std::atomic<DWORD> reportingThread{0};

LONG WINAPI filter(EXCEPTION_POINTERS* info) {
  return RecoveryPoint::onUnhandled(info);
}

Fault faultOf(const EXCEPTION_RECORD& record) {
  Fault f;
  f.code = record.ExceptionCode;
  f.address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
  if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
       record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
      record.NumberParameters >= 2) {
    f.access = Fault::Access{static_cast<std::uint32_t>(record.ExceptionInformation[0]),
                             static_cast<std::uintptr_t>(record.ExceptionInformation[1])};
  }
  return f;
}

}  // namespace

RecoveryPoint::RecoveryPoint(std::function<void(const std::string&)> report, int status)
    : report_(std::move(report)), status_(status), outer_(innermost.load()) {
  static const bool installed = [] {
    SetUnhandledExceptionFilter(filter);
    return true;
  }();
  static_cast<void>(installed);
  ULONG reserve = kStackReserve;
  SetThreadStackGuarantee(&reserve);  // only ever grows; a failure leaves the system's default
  innermost.store(this);
}

RecoveryPoint::~RecoveryPoint() {
  innermost.store(outer_);
}

long RecoveryPoint::onUnhandled(void* exceptionPointers) {
  const auto* info = static_cast<const EXCEPTION_POINTERS*>(exceptionPointers);
  RecoveryPoint* point = innermost.load();
  if (point == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  const UINT status = static_cast<UINT>(point->status_);
  const DWORD self = GetCurrentThreadId();
  DWORD none = 0;
  if (!reportingThread.compare_exchange_strong(none, self)) {
    // A fault in the report itself ends the process without it; a fault on another thread
    // waits for the report under way, which ends the process.
    if (none == self) TerminateProcess(GetCurrentProcess(), status);
    Sleep(INFINITE);
  }
  try {
    point->report_(describeFault(faultOf(*info->ExceptionRecord)));
  } catch (...) {
    // Nothing can unwind through the system's frames; the status is what matters now.
  }
  // Ends the process where it stands: the faulting thread may hold any lock, the loader's too.
  TerminateProcess(GetCurrentProcess(), status);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace platform::fault
