// What the HTTP client decides without the network: URL parsing, redirect targets, the proxy
// from the environment, and the decoding of a gzip-encoded body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::http {

// The request limit of one GET: the first request and up to 9 redirects.
inline constexpr int kMaxRequests = 10;

// An absolute http or https URL, reduced to what a request needs.
struct Url {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 literal without its brackets
  std::uint16_t port = 0;
  std::string path;                  // as written, never empty ("/" at least)
  std::optional<std::string> query;  // after "?", as written
  bool secure() const { return scheme == "https"; }
  // Path and query as they go into the request line: bytes that may not stand there are
  // percent-encoded.
  std::string target() const;
  // host[:port] with the port only when it is not the scheme's default; IPv6 in brackets.
  std::string authority() const;
  std::string text() const;  // scheme://authority + target()
};

Result<Url> parseUrl(std::string_view text);

// The URL that a Location header names, resolved against the URL of the request that got it
// (relative references as in RFC 3986, section 5.2).
Result<Url> resolveReference(const Url& base, std::string_view location);

// Whether an answer with this status code and Location value is a redirect to follow.
bool isRedirect(int status, bool hasLocation);

// A plain HTTP proxy.
struct Proxy {
  std::string host;
  std::uint16_t port = 0;
  std::string authority() const;  // host:port, IPv6 in brackets
};

// Reads an environment variable; nullopt when unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The proxy for a request to `url`: HTTP_PROXY (http) or HTTPS_PROXY (https), upper case before
// lower case, unless NO_PROXY exempts the host. Loopback hosts are never proxied. nullopt for a
// direct connection; an error when the variable holds no usable proxy address.
Result<std::optional<Proxy>> proxyFor(const Url& url, const Environment& env);

// Streams the decoded bytes of a gzip-encoded body (one member or several in a row) read from
// `source`. An empty body decodes to nothing.
class GzipReader {
 public:
  using Source = std::function<Result<std::size_t>(void* buffer, std::size_t size)>;
  explicit GzipReader(Source source);
  GzipReader(GzipReader&&) noexcept;
  GzipReader& operator=(GzipReader&&) noexcept;
  ~GzipReader();

  // Up to `size` decoded bytes; 0 at the end.
  Result<std::size_t> read(void* buffer, std::size_t size);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::http
