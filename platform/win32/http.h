// Plain HTTP(S) GET over WinHTTP: redirects followed by our code (at most 10 requests for one
// GET), the proxy taken from HTTP_PROXY / HTTPS_PROXY / NO_PROXY, gzip asked for and decoded.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::http {

// The body of a response, streamed; decoded when the answer was gzip-encoded.
class Body {
 public:
  class Impl;
  explicit Body(std::unique_ptr<Impl> impl);
  Body(Body&&) noexcept;
  Body& operator=(Body&&) noexcept;
  ~Body();  // closes, dropping the result

  // Up to `size` bytes; 0 at the end of the body.
  Result<std::size_t> read(void* buffer, std::size_t size);
  Result<void> close();

 private:
  std::unique_ptr<Impl> impl_;
};

struct Response {
  int status = 0;  // never examined by the updater; for tests and diagnostics
  Body body;
};

// One GET. A failure here means no response was obtained.
Result<Response> get(std::string_view url);

// Reads the rest of `body` onto `out`, but no more than `limit` bytes of it: the rest, if any,
// stays unread. After a failure `out` holds what arrived before it.
Result<void> readAll(Body& body, std::string& out, std::size_t limit);

}  // namespace platform::http
