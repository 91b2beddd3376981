// Windows command lines: splitting into words and quoting one word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::cmdline {

// Splits a command line: blanks and tabs separate words outside double quotes; a run of
// backslashes is literal unless it ends at a double quote (pairs give one backslash, an odd one
// makes the quote literal); inside quotes two double quotes give one and close the stretch.
// The empty line is not special here (see the caller for the program's own path).
std::vector<std::string> split(std::string_view line);

// Quotes one word by the standard rules, so that split() gives it back unchanged.
std::string quote(std::string_view word);

// Words quoted and joined with single blanks.
std::string join(const std::vector<std::string>& words);

}  // namespace platform::cmdline
