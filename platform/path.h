// Windows path algebra as pure string functions: both "\" and "/" separate components,
// every cleaned result uses "\" only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::path {

bool isSeparator(char c);

// Length of the volume at the start: "C:" (2), "\\host\share" (its length), otherwise 0.
std::size_t volumeLength(std::string_view path);
bool isNetworkVolume(std::string_view path);

// Lexical cleaning: "." dropped, ".." resolved, runs of separators collapsed, no trailing
// separator except that of a root.
std::string clean(std::string_view path);

// The directory part: volume, then everything up to the last separator, cleaned.
std::string dir(std::string_view path);

// The cleaning join of a path and a name.
std::string join(std::string_view path, std::string_view name);

// The last component as split at "\" only (the current version of a program directory).
std::string lastBackslashPiece(std::string_view path);

// "C:\..." or "C:/..." with an ASCII drive letter.
bool hasDriveLetter(std::string_view path);

// A name that Windows reserves for a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9
// and the COM and LPT names with a superscript digit), in any letter case, with or without an
// extension.
bool isDeviceName(std::string_view component);

// Why Windows would not take a component of `name` (split at "\" and "/") as the plain file or
// directory name it spells: it drops a trailing period or blank, reads a colon as a stream or a
// drive, refuses control characters and opens a device for a reserved name. "." and ".." are
// left to the path's cleaning.
struct NameProblem {
  std::string_view component;
  std::string_view why;
};
std::optional<NameProblem> windowsNameProblem(std::string_view name);

}  // namespace platform::path
