// Proxy selection: the request's URL on the first line, then NAME=VALUE lines of the environment.
#include <map>
#include <string>

#include "tests/fuzz/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace http = platform::http;
  // data need not end in NUL; text takes the length, and every later piece is a view into the same
  // input.
  auto [first, rest] = fuzz::firstLine(fuzz::text(data, size));
  platform::Result<http::Url> url = http::parseUrl(first);
  if (!url) return 0;
  std::map<std::string, std::string, std::less<>> variables;
  while (!rest.empty()) {
    const auto [line, after] = fuzz::firstLine(rest);
    rest = after;
    const std::size_t eq = line.find('=');
    // A line without '=' is skipped. The first '=' splits, so "A=b=c" sets A to "b=c", and a name
    // given twice keeps its last value.
    if (eq != std::string_view::npos) variables[std::string(line.substr(0, eq))] = line.substr(eq + 1);
  }
  const http::Environment env = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    // A name with no line gives nullopt while "NAME=" gives an empty string, so unset and empty
    // stay distinct.
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
  platform::Result<std::optional<http::Proxy>> proxy = http::proxyFor(*url, env);
  // Failure and success without a proxy both end here; past this line the double dereference is
  // valid.
  if (!proxy || !*proxy) return 0;
  // The proxy's address names itself again.
  platform::Result<http::Url> named = http::parseUrl("http://" + (*proxy)->authority());
  FUZZ_CHECK(named.has_value());
  FUZZ_CHECK(named->host == (*proxy)->host && named->port == (*proxy)->port);
  return 0;
}
