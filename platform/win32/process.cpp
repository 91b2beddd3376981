/*
 * Finds a program file, starts it detached from the caller's standard streams, and lets the caller
 * wait for its end. start() resolves the path with findProgram(), opens the null device three
 * times, builds the command line and moves the resulting process handle into a Process. That
 * object is the handle's only owner: moving empties the source, and destroying it closes the
 * handle without ending the program.
 */
#include "platform/win32/process.h"

#include "platform/cmdline.h"
#include "platform/text.h"
#include "platform/win32/fs.h"
#include "platform/win32/sys.h"
#include "platform/win32/win.h"

namespace platform::process {

using win32::Handle;

namespace {

bool isFile(std::string_view path) {
  const Result<fs::FileInfo> info = fs::stat(path);
  return info && !info->isDirectory;
}

std::vector<std::string> executableExtensions() {
  // Lower-cased and split at semicolons, skipping empty items and adding a missing dot:
  // ".COM;EXE;;" gives ".com" and ".exe". The fixed list is used when the variable is unset or
  // empty.
  const std::string value = toLowerSimple(sys::getEnv("PATHEXT").value_or(""));
  if (value.empty()) return {".com", ".exe", ".bat", ".cmd"};
  std::vector<std::string> exts;
  std::size_t from = 0;
  while (from <= value.size()) {
    std::size_t to = value.find(';', from);
    if (to == std::string::npos) to = value.size();
    std::string item = value.substr(from, to - from);
    if (!item.empty()) exts.push_back(item.front() == '.' ? item : "." + item);
    from = to + 1;
  }
  return exts;
}

}  // namespace

// The exact name wins over any extension. For "tool" with ".com;.exe" the order is "tool",
// "tool.com", "tool.exe".
Result<std::string> findProgram(std::string_view path) {
  if (isFile(path)) return std::string(path);
  for (const std::string& ext : executableExtensions()) {
    std::string candidate = std::string(path) + ext;
    if (isFile(candidate)) return candidate;
  }
  return fail("start " + std::string(path) + ": file does not exist");
}

Process::Process(Process&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The temporary Handle takes over the old raw handle and closes it, which would otherwise leak
    // when overwritten.
    Handle(static_cast<HANDLE>(handle_)).reset();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Process::~Process() {
  Handle(static_cast<HANDLE>(handle_)).reset();
}

// Tells only that the process has ended; its exit status is not looked at. An empty Process holds
// a null handle, and the wait then fails.
Result<void> Process::wait() {
  if (WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE) == WAIT_FAILED) {
    return fail(win32::sysError("wait", GetLastError()));
  }
  return {};
}

Result<Process> start(const std::string& path, const std::vector<std::string>& args) {
  Result<std::string> program = findProgram(path);
  if (!program) return fail(program.error());

  Result<Handle> in = win32::openNull(GENERIC_READ);
  if (!in) return fail(in.error());
  Result<Handle> out = win32::openNull(GENERIC_WRITE);
  if (!out) return fail(out.error());
  Result<Handle> err = win32::openNull(GENERIC_WRITE);
  if (!err) return fail(err.error());

  // The first word stays the path as given, while the file found, perhaps with an added extension,
  // is passed separately as the module to run.
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  // Not const, because CreateProcessW may write to the command line buffer.
  std::wstring line = win32::wide(cmdline::join(words));
  const std::wstring module = win32::wide(*program);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in->get();
  startup.hStdOutput = out->get();
  startup.hStdError = err->get();

  // Inheritance is on for the null-device handles; the caller's own standard handles (a
  // starter's pipes, say) must not ride along, or the child would hold them open after we end.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (HANDLE own = GetStdHandle(which); own != nullptr && own != INVALID_HANDLE_VALUE) {
      SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    }
  }

  wchar_t* environment = GetEnvironmentStringsW();
  PROCESS_INFORMATION info{};
  const BOOL created = CreateProcessW(module.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT, environment, nullptr, &startup, &info);
  // Saved before the environment block is freed, as that call could replace the error code.
  const DWORD code = GetLastError();
  if (environment != nullptr) FreeEnvironmentStringsW(environment);
  if (!created) return fail(win32::sysError("start", *program, code));

  // Only the process handle is needed for waiting; an open thread handle would leak.
  Handle(info.hThread).reset();
  Process process;
  process.handle_ = info.hProcess;
  return process;
}

}  // namespace platform::process
