// Windows path algebra as pure string functions: both "\" and "/" separate components,
// every cleaned result uses "\" only.
#pragma once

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

}  // namespace platform::path
