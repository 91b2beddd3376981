// The running process: its command line, its executable, its standard streams, the clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sys {

// GetCommandLineW, as UTF-8.
std::string commandLine();
// GetModuleFileNameW of the running executable.
std::string executablePath();
// The words of the command line; an empty command line gives the executable's path alone.
std::vector<std::string> arguments();

// Writes to the standard streams as they were handed to the process; false when that fails.
bool writeStdout(std::string_view bytes);
bool writeStderr(std::string_view bytes);

// The value of an environment variable; nullopt when unset.
std::optional<std::string> getEnv(std::string_view name);

struct LocalTime {
  int year, month, day, hour, minute, second;
};
LocalTime localTime();

// Ends the process at once with `status`, running no destructors or exit handlers.
[[noreturn]] void exitNow(int status);

// The DLL search path of the process limited to the system directory, so that a DLL placed
// beside the executable is never loaded in place of a system one.
void restrictDllSearch();

}  // namespace platform::sys
