// The test bed's own guard: a process that outlives a test program and holds its standard
// streams, as Wine's own helpers do, does not hold the test. The child sleeps far longer than the
// time limit of this program's tests, so a runner that waits for it fails the test.
#include <gtest/gtest.h>
#include <process.h>

#include <string>

#include "platform/win32/win.h"
#include "support/winsupport.h"

namespace {

TEST(TestBed, ChildHoldingTheStreamsDoesNotHoldTheTest) {
  const std::wstring child =
      platform::win32::wide(testsupport::winPath(FIXTURE_DIR) + "\\selftest_answer.exe");
  const std::wstring quoted = L"\"" + child + L"\"";
  // The runtime's own start hands the child this program's standard handles.
  const intptr_t started = _wspawnl(_P_NOWAIT, child.c_str(), quoted.c_str(), L"sleep", L"120000", nullptr);
  ASSERT_NE(started, -1) << "the child did not start";
  platform::win32::Handle process(reinterpret_cast<HANDLE>(started));
  EXPECT_EQ(WaitForSingleObject(process.get(), 1000), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child ended";
}

}  // namespace
