// What every URL that parsing or resolution gives must satisfy: its text parses again into the
// same request.
#pragma once

#include "platform/http_policy.h"
#include "tests/fuzz/fuzz.h"

namespace fuzz {

inline void checkUrl(const platform::http::Url& url) {
  FUZZ_CHECK(url.scheme == "http" || url.scheme == "https");
  FUZZ_CHECK(!url.host.empty());
  FUZZ_CHECK(url.path.starts_with("/"));
  platform::Result<platform::http::Url> again = platform::http::parseUrl(url.text());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->scheme == url.scheme && again->host == url.host && again->port == url.port);
  FUZZ_CHECK(again->target() == url.target());
}

}  // namespace fuzz
