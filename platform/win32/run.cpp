/*
 * Runs a program to its end under a time limit and collects its standard output, standard error
 * and failure, if any, in an Outcome. collect() gives the child one pipe for each stream, then
 * waits in a single thread on the process and both pipes at once. readOn() starts reads until one
 * has to wait, and readDone() takes the result of such a read and carries on. Output is appended
 * as it arrives, so what came before a failure or timeout is kept.
 */
#include "platform/win32/run.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/cmdline.h"
#include "platform/win32/win.h"

namespace platform::run {

namespace {

using win32::Handle;
using win32::sysError;

// One output stream of the child: a pipe whose write end the child inherits and whose read end
// we read overlapped, so that one thread drains both streams and still keeps the time limit.
struct Stream {
  explicit Stream(std::string& to) : sink(to) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // The system must be done with the buffer before it goes.
  ~Stream() {
    if (pending) {
      CancelIo(read.get());
      DWORD n = 0;
      // Waits until the cancelled read is really over, since the system may write to ov and buffer
      // until then.
      GetOverlappedResult(read.get(), &ov, &n, TRUE);
    }
  }

  std::string& sink;
  Handle read, write, event;
  // The system holds the address of this and of buffer while a read is pending, which is why a
  // Stream cannot be copied.
  OVERLAPPED ov{};
  std::array<char, 64 * 1024> buffer;
  bool open = true;
  bool pending = false;
  std::optional<Error> error;
};

// A named pipe is used because anonymous ones do not support overlapped reads. Process id and
// counter together keep the names of concurrent runs apart.
Result<void> makePipe(Stream& s, const char* which) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\autoupdate-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter++);
  // The first instance only, so that a pipe another process made under this name is never used.
  s.read = Handle(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      static_cast<DWORD>(s.buffer.size()), 0, nullptr));
  if (!s.read) return fail(sysError(std::string("create pipe for ") + which, GetLastError()));
  // Only the write end is made inheritable; the read end, created without such attributes, stays
  // with us.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  s.write = Handle(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!s.write) return fail(sysError(std::string("open pipe for ") + which, GetLastError()));
  s.event = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!s.event) return fail(sysError("create event", GetLastError()));
  return {};
}

// A broken pipe is the normal end of a stream. For other codes the first error is kept.
void ended(Stream& s, DWORD code) {
  s.open = false;
  if (code != ERROR_BROKEN_PIPE && !s.error) s.error = sysError("read output", code);
}

// Reads until a read has to wait or the stream has ended (every write end closed).
void readOn(Stream& s) {
  while (s.open && !s.pending) {
    ResetEvent(s.event.get());
    s.ov = OVERLAPPED{};
    s.ov.hEvent = s.event.get();
    DWORD n = 0;
    // A read may complete at once even on an overlapped handle. Its byte count is then fetched
    // from ov, and the loop goes on without waiting for the event.
    if (ReadFile(s.read.get(), s.buffer.data(), static_cast<DWORD>(s.buffer.size()), nullptr, &s.ov)) {
      if (GetOverlappedResult(s.read.get(), &s.ov, &n, FALSE)) {
        s.sink.append(s.buffer.data(), n);
      } else {
        ended(s, GetLastError());
      }
      continue;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_PENDING) {
      s.pending = true;
    } else {
      ended(s, code);
    }
  }
}

// The pending read has completed.
void readDone(Stream& s) {
  s.pending = false;
  DWORD n = 0;
  if (GetOverlappedResult(s.read.get(), &s.ov, &n, FALSE)) {
    s.sink.append(s.buffer.data(), n);
  } else {
    ended(s, GetLastError());
  }
  readOn(s);
}

std::string limitText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // 30000 ms becomes "30 s", while 1500 ms stays "1500 ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

Outcome collect(std::string_view program, const std::vector<std::string>& args,
                std::chrono::milliseconds limit) {
  // Taken before the set-up, so creating the pipes and the process counts against the limit too.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Declared before the streams, whose sinks refer to its strings.
  Outcome outcome;
  Stream out(outcome.out);
  Stream err(outcome.err);
  if (Result<void> r = makePipe(out, "standard output"); !r) {
    outcome.error = r.error();
    return outcome;
  }
  if (Result<void> r = makePipe(err, "standard error"); !r) {
    outcome.error = r.error();
    return outcome;
  }
  Result<Handle> nul = win32::openNull(GENERIC_READ);
  if (!nul) {
    outcome.error = nul.error();
    return outcome;
  }

  std::vector<std::string> words{std::string(program)};
  words.insert(words.end(), args.begin(), args.end());
  const std::wstring application = win32::wide(program);
  std::wstring line = win32::wide(cmdline::join(words));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul->get();
  startup.hStdOutput = out.write.get();
  startup.hStdError = err.write.get();
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &startup, &started);
  // Saved at once, because closing the handles below could change it.
  const DWORD startError = GetLastError();
  // Only the child may hold the write ends now, or the streams never end.
  out.write.reset();
  err.write.reset();
  nul->reset();
  if (!ok) {
    outcome.error = sysError("start", program, startError);
    return outcome;
  }
  Handle process(started.hProcess);
  CloseHandle(started.hThread);

  readOn(out);
  readOn(err);
  bool running = true;
  for (;;) {
    // Rebuilt each round without gaps. An entry with a null stream stands for the process: once
    // that has ended and only standard error is pending, waits[0] is its event and streams[0]
    // points to err.
    std::array<HANDLE, 3> waits{};
    std::array<Stream*, 3> streams{};
    DWORD count = 0;
    if (running) waits[count++] = process.get();
    for (Stream* s : {&out, &err}) {
      if (s->pending) {
        streams[count] = s;
        waits[count++] = s->event.get();
      }
    }
    // Reached when the process has ended and neither stream has a read pending, so output still in
    // the pipes is collected first.
    if (count == 0) break;
    // Rounded up, so that a remaining 0.4 ms waits 1 ms instead of timing out early. The cap below
    // keeps a huge limit from turning into INFINITE.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD wait =
        left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
    const DWORD which = WaitForMultipleObjects(count, waits.data(), FALSE, wait);
    if (which >= WAIT_OBJECT_0 && which < WAIT_OBJECT_0 + count) {
      const DWORD i = which - WAIT_OBJECT_0;
      if (streams[i] == nullptr) {
        running = false;
      } else {
        readDone(*streams[i]);
      }
      continue;
    }
    if (which == WAIT_FAILED) {
      outcome.error = sysError("wait for " + std::string(program), GetLastError());
    } else {
      // The suffix covers a child that has ended while something else, such as a process it
      // started, still holds a write end.
      outcome.error = Error("timed out after " + limitText(limit) +
                            (running ? "" : ": its output was still open after it ended"));
    }
    if (running) {
      // Termination is only requested by this call, so the end is awaited for up to 5 seconds.
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), 5000);
    }
    return outcome;  // the streams cancel their pending reads
  }

  DWORD status = 0;
  if (!GetExitCodeProcess(process.get(), &status)) {
    outcome.error = sysError("exit status of " + std::string(program), GetLastError());
  } else if (status != 0) {
    // A non-zero exit status takes precedence over read errors, and standard output's error over
    // that of standard error.
    outcome.error = Error("exit status " + std::to_string(status));
  } else if (out.error) {
    outcome.error = out.error;
  } else if (err.error) {
    outcome.error = err.error;
  }
  return outcome;
}

}  // namespace platform::run
