// Command-line splitting, and the round trip of quoting: the input split at NUL bytes is a list
// of words, which quoted and joined must split into the same words.
#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace cmdline = platform::cmdline;
  const std::string_view input = fuzz::text(data, size);
  static_cast<void>(cmdline::split(input));
  std::vector<std::string> words;
  for (std::size_t at = 0;;) {
    const std::size_t end = input.find('\0', at);
    words.emplace_back(input.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  FUZZ_CHECK(cmdline::split(cmdline::join(words)) == words);
  return 0;
}
