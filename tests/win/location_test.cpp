// The program directory, current version and application root of a started program, for the
// ways a program gets started. Each case starts the probe fixture with an exact command line.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win.h"
#include "support/winsupport.h"

namespace {

using platform::win32::Handle;
using platform::win32::wide;

struct ProbeRun {
  std::string app;   // the executable started
  // CreateProcessW gets app separately as the program to run, so the first word here may name
  // another path or none.
  std::string line;  // the command line, exactly
  std::string cwd;
  bool emptyLine = false;  // the probe empties its own command line
};

// The probe's output, or a description of why it could not be run.
std::string runProbe(const ProbeRun& run) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "CreatePipe failed";
  Handle reader(readEnd);
  Handle writer(writeEnd);
  // Both ends were made inheritable. Taking the read end out leaves the probe the write end, which
  // serves as its output and error stream.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line buffer, so it gets a modifiable copy.
  std::wstring line = wide(run.line);
  // The child gets a copy of this process's environment at its start, so the variable is set just
  // before and removed right after; later runs then don't see it.
  if (run.emptyLine) SetEnvironmentVariableW(L"PROBE_EMPTY_COMMAND_LINE", L"1");
  const BOOL started = CreateProcessW(wide(run.app).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      wide(run.cwd).c_str(), &si, &pi);
  // Read before the next call, which may overwrite the last error.
  const DWORD startError = GetLastError();
  SetEnvironmentVariableW(L"PROBE_EMPTY_COMMAND_LINE", nullptr);
  if (!started) return "CreateProcessW failed: " + std::to_string(startError);
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  // ReadFile reports the end of the output once the last write end is closed. Kept open, this
  // handle would make the loop below wait forever after the probe ends.
  writer.reset();

  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(reader.get(), buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  // The pipe can close a little before the process is gone, and a running executable can't be
  // deleted, as is later done with the one in the drive's root.
  WaitForSingleObject(process.get(), INFINITE);
  return out;
}

std::string copyProbe(const std::string& to) {
  const std::string probe = testsupport::winPath(FIXTURE_DIR) + "\\probe.exe";
  EXPECT_TRUE(CopyFileW(wide(probe).c_str(), wide(to).c_str(), FALSE)) << to;
  return to;
}

std::string slashes(std::string p) {
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

TEST(ProgramLocation, ForEachWayOfStarting) {
  const std::string t = testsupport::makeTempDir();
  const std::string app = t + "\\App";
  const std::string d = app + "\\4.0.1";
  const std::string beta = t + "\\My App\\4.0.1-Beta";
  const std::string work = t + "\\Work";
  // CreateDirectoryW makes a single level, so a parent stands before its children in the list.
  for (const std::string& dir : {app, d, t + "\\My App", beta, work}) {
    ASSERT_TRUE(CreateDirectoryW(wide(dir).c_str(), nullptr)) << dir;
  }
  const std::string exe = copyProbe(d + "\\updater.exe");
  const std::string betaExe = copyProbe(beta + "\\updater.exe");
  // A drive's root: the prefix's C: is the test user's own.
  const std::string rootExe = copyProbe("C:\\probe-" + std::to_string(GetCurrentProcessId()) + "-" +
                                        std::to_string(GetTickCount()) + ".exe");

  struct Case {
    const char* name;
    ProbeRun run;
    std::string dir, version, root;
  };
  // The expected directory follows the first word of the command line as seen from the working
  // directory, not the executable: "updater.exe" started in Work gives Work, version "Work" and
  // root t, though the file lies in 4.0.1. With an empty command line the executable's own folder
  // is expected.
  const Case cases[] = {
      {"full path", {exe, exe, work}, d, "4.0.1", app},
      {"full path quoted", {exe, "\"" + exe + "\" --x", work}, d, "4.0.1", app},
      {"bare name in its own folder", {exe, "updater.exe", d}, d, "4.0.1", app},
      {"relative path", {exe, "4.0.1\\updater.exe", app}, d, "4.0.1", app},
      {"relative path up and down", {exe, "..\\App\\4.0.1\\updater.exe", work}, d, "4.0.1", app},
      {"drive-relative", {exe, "C:updater.exe", d}, d, "4.0.1", app},
      {"bare name found on a search path", {exe, "updater.exe", work}, work, "Work", t},
      {"slashes", {exe, slashes(exe), work}, d, "4.0.1", app},
      {"letter case of the word kept",
       {betaExe, "\"" + t + "\\My App\\4.0.1-beta\\updater.exe\"", work},
       t + "\\My App\\4.0.1-beta",
       "4.0.1-beta",
       t + "\\My App"},
      {"root of a drive", {rootExe, rootExe, work}, "C:\\", "", "C:\\"},
      {"empty first word", {exe, "\"\" x", work}, work, "Work", t},
      {"empty command line", {exe, "", work, true}, d, "4.0.1", app},
  };
  for (const Case& c : cases) {
    const std::string want = "line=" + (c.run.emptyLine ? "" : c.run.line) + "\ndir=" + c.dir +
                             "\nversion=" + c.version + "\nroot=" + c.root + "\n";
    EXPECT_EQ(runProbe(c.run), want) << c.name;
  }
  DeleteFileW(wide(rootExe).c_str());

  // No word at all: each of the three panics.
  const std::string out = runProbe({exe, "   \t", work});
  // With this line of four blanks "dir=" begins at index 10. Adding 4 skips it, and the length
  // ends the text before the newline: a newline at 30 gives 30 - 10 - 4 = 16 characters.
  const std::size_t at = out.find("dir=panic: ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string text = out.substr(at + 4, out.find('\n', at) - at - 4);
  EXPECT_EQ(out, "line=   \t\ndir=" + text + "\nversion=" + text + "\nroot=" + text + "\n");
}

}  // namespace
