// URL parsing and reference resolution: a URL on the first line, a Location value after it.
#include "tests/fuzz/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [base, location] = fuzz::firstLine(fuzz::text(data, size));
  platform::Result<platform::http::Url> url = platform::http::parseUrl(base);
  if (!url) return 0;
  fuzz::checkUrl(*url);
  if (platform::Result<platform::http::Url> next = platform::http::resolveReference(*url, location))
    fuzz::checkUrl(*next);
  return 0;
}
