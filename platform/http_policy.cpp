/*
 * Turns URL text into a checked Url, works out redirect targets and proxies from it, and decodes
 * gzip bodies as a stream. parseUrl cuts the text with splitReference and hands the authority to
 * parseAuthority; resolveReference sends its result through parseUrl too, so a redirect meets the
 * same checks as a first request. proxyFor compares the parsed lower-case host with the NO_PROXY
 * entries and reads the proxy address with parseUrl. GzipReader stands apart: it pulls compressed
 * bytes from a callback and keeps its progress, and its first failure, between calls to read.
 */
#include "platform/http_policy.h"

#include <zlib.h>

#include <array>
#include <charconv>
#include <vector>

#include "platform/json.h"

namespace platform::http {

namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::uint16_t defaultPort(std::string_view scheme) {
  return scheme == "https" ? 443 : 80;
}

// --- IP literals (only for the loopback rule and NO_PROXY) ---

using IPv6Bytes = std::array<std::uint8_t, 16>;

std::optional<std::array<std::uint8_t, 4>> parseIPv4(std::string_view s) {
  std::array<std::uint8_t, 4> out{};
  for (std::size_t part = 0; part < 4; ++part) {
    std::size_t len = 0;
    while (len < s.size() && len < 4 && isDigit(s[len])) ++len;
    if (len == 0 || len > 3 || (len > 1 && s[0] == '0')) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < len; ++i) value = value * 10 + (s[i] - '0');
    if (value > 255) return std::nullopt;
    out[part] = static_cast<std::uint8_t>(value);
    s.remove_prefix(len);
    if (part < 3) {
      if (s.empty() || s[0] != '.') return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  return out;
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  c = lowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<IPv6Bytes> parseIPv6(std::string_view s) {
  std::vector<std::uint16_t> head, tail;
  bool gap = false;
  if (s.starts_with("::")) {
    gap = true;
    s.remove_prefix(2);
  }
  std::optional<std::array<std::uint8_t, 4>> v4;
  while (!s.empty()) {
    std::vector<std::uint16_t>& groups = gap ? tail : head;
    const std::size_t colon = s.find(':');
    const std::string_view piece = s.substr(0, colon);
    if (colon == std::string_view::npos && piece.find('.') != std::string_view::npos) {
      v4 = parseIPv4(piece);
      if (!v4) return std::nullopt;
      s = {};
      break;
    }
    if (piece.empty() || piece.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
      const int h = hexValue(c);
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(h);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    if (colon == std::string_view::npos) break;
    s.remove_prefix(colon + 1);
    if (s.starts_with(":")) {
      // A second "::" is refused, because the split of the missing zero groups between the two
      // would be ambiguous.
      if (gap) return std::nullopt;
      gap = true;
      s.remove_prefix(1);
    } else if (s.empty()) {
      return std::nullopt;  // a trailing single colon
    }
  }
  const std::size_t groups = head.size() + tail.size() + (v4 ? 2 : 0);
  // With "::" at least one group must be missing, hence at most 7 written; without it exactly 8.
  // This check also keeps the writes below inside the 16 bytes.
  if (gap ? groups > 7 : groups != 8) return std::nullopt;
  IPv6Bytes out{};
  std::size_t at = 0;
  for (std::uint16_t g : head) {
    out[at++] = static_cast<std::uint8_t>(g >> 8);
    out[at++] = static_cast<std::uint8_t>(g);
  }
  // The groups after "::" are right-aligned and the zeros from out{} fill the gap: for "fe80::1"
  // head fills bytes 0 and 1, and at becomes 16 - 2 = 14.
  at = 16 - tail.size() * 2 - (v4 ? 4 : 0);
  for (std::uint16_t g : tail) {
    out[at++] = static_cast<std::uint8_t>(g >> 8);
    out[at++] = static_cast<std::uint8_t>(g);
  }
  if (v4)
    for (std::uint8_t b : *v4) out[at++] = b;
  return out;
}

// Any IP literal as 16 bytes, IPv4 in its IPv4-mapped form.
std::optional<IPv6Bytes> parseIP(std::string_view s) {
  if (auto v4 = parseIPv4(s)) {
    IPv6Bytes out{};
    out[10] = out[11] = 0xff;
    for (int i = 0; i < 4; ++i) out[12 + i] = (*v4)[i];
    return out;
  }
  return parseIPv6(s);
}

bool isMappedIPv4(const IPv6Bytes& ip) {
  for (int i = 0; i < 10; ++i)
    if (ip[i] != 0) return false;
  return ip[10] == 0xff && ip[11] == 0xff;
}

bool isLoopback(std::string_view host) {
  if (host == "localhost") return true;
  const std::optional<IPv6Bytes> ip = parseIP(host);
  if (!ip) return false;
  if (isMappedIPv4(*ip)) return (*ip)[12] == 127;
  IPv6Bytes one{};
  one[15] = 1;
  return *ip == one;
}

// --- URLs ---

bool hasControlByte(std::string_view s) {
  // unsigned char matters: with a signed char, the bytes of non-ASCII text would be negative and
  // count as control bytes.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

bool isHostNameChar(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_';
}

// Splits "host[:port]" of an authority.
Result<void> parseAuthority(std::string_view authority, Url& url) {
  if (authority.find('@') != std::string_view::npos) return fail("user information in URLs is not supported");
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("missing ']' in host");
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return fail("invalid character after host " + json::quote(authority));
      port = rest.substr(1);
    }
    if (!parseIPv6(host)) return fail("invalid IPv6 host " + json::quote(host));
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    for (char c : host)
      if (!isHostNameChar(c)) return fail("invalid host " + json::quote(host));
  }
  if (host.empty()) return fail("missing host");
  url.host = lowerAscii(host);
  // url.scheme must be set by now, since it picks the default port. An empty port, as in "host:",
  // keeps that default.
  url.port = defaultPort(url.scheme);
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535 ||
        !isDigit(port[0])) {
      return fail("invalid port " + json::quote(port));
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  return {};
}

// The five components of a URI reference (RFC 3986, appendix B).
struct Reference {
  std::optional<std::string_view> scheme, authority, query;
  std::string_view path;
};

Reference splitReference(std::string_view s) {
  Reference r;
  if (const std::size_t hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);
  const std::size_t colon = s.find_first_of(":/?");
  if (colon != std::string_view::npos && colon > 0 && s[colon] == ':') {
    r.scheme = s.substr(0, colon);
    s.remove_prefix(colon + 1);
  }
  if (s.starts_with("//")) {
    s.remove_prefix(2);
    const std::size_t end = s.find_first_of("/?");
    // The authority ends at '/' or '?', so the path after it is either empty or starts with '/';
    // resolveReference relies on that.
    r.authority = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
  }
  const std::size_t q = s.find('?');
  r.path = s.substr(0, q);
  if (q != std::string_view::npos) r.query = s.substr(q + 1);
  return r;
}

bool validScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s)
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view in) {
  // Consumes in from the front and moves finished segments to out: "/a/b/../c" gives "/a", "/a/b",
  // back to "/a", then "/a/c".
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // ".." drops the last segment written, with its slash. At the root out is empty and stays
      // so, which makes "/../x" come out as "/x".
      const std::size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const std::size_t next = in.find('/', 1);
      out.append(in.substr(0, next));
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

void appendEscaped(std::string& out, std::string_view part, bool isQuery) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKeep = "-._~!$&'()*+,;=:@/%";
  // '%' is kept, so escapes already present go through unchanged: "a%20b c" becomes "a%20b%20c".
  // '?' is kept in a query but escaped in a path, where it would start the query.
  for (unsigned char c : part) {
    if (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) ||
        kKeep.find(static_cast<char>(c)) != std::string_view::npos || (isQuery && c == '?')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

// The host as an authority shows it: an IPv6 literal in brackets.
std::string bracketed(std::string_view host) {
  std::string out;
  // After parsing, a colon in the host can come only from an IPv6 literal, because parseAuthority
  // refuses it in names.
  const bool v6 = host.find(':') != std::string_view::npos;
  if (v6) out.push_back('[');
  out.append(host);
  if (v6) out.push_back(']');
  return out;
}

std::string hostPort(std::string_view host, std::uint16_t port) {
  return bracketed(host).append(":").append(std::to_string(port));
}

}  // namespace

std::string Url::target() const {
  std::string out;
  appendEscaped(out, path, false);
  if (query) {
    out.push_back('?');
    appendEscaped(out, *query, true);
  }
  return out;
}

std::string Url::authority() const {
  if (port == defaultPort(scheme)) return bracketed(host);
  return hostPort(host, port);
}

std::string Url::text() const {
  return scheme + "://" + authority() + target();
}

Result<Url> parseUrl(std::string_view text) {
  if (text.empty()) return fail("empty URL");
  if (hasControlByte(text)) return fail("invalid control character in URL");
  const Reference r = splitReference(text);
  if (!r.scheme) return fail("missing protocol scheme");
  if (!validScheme(*r.scheme)) return fail("invalid protocol scheme " + json::quote(*r.scheme));
  Url url;
  url.scheme = lowerAscii(*r.scheme);
  if (url.scheme != "http" && url.scheme != "https")
    return fail("unsupported protocol scheme " + json::quote(*r.scheme));
  if (!r.authority) return fail("missing host");
  if (Result<void> a = parseAuthority(*r.authority, url); !a) return fail(a.error());
  url.path = r.path.empty() ? "/" : std::string(r.path);
  if (r.query) url.query = std::string(*r.query);
  return url;
}

Result<Url> resolveReference(const Url& base, std::string_view location) {
  if (hasControlByte(location)) return fail("invalid control character in URL");
  const Reference r = splitReference(location);
  if (r.scheme) {
    Result<Url> url = parseUrl(location);
    if (url) url->path = removeDotSegments(url->path);
    return url;
  }
  std::string target;
  std::string authority = base.authority();
  if (r.authority) {
    authority = std::string(*r.authority);
    target = removeDotSegments(r.path);
    if (r.query) target.append("?").append(*r.query);
  } else if (r.path.empty()) {
    // No path: "?x=1" replaces the query of base, and an empty location or a bare fragment gives
    // the base URL again.
    target = base.path;
    if (r.query) {
      target.append("?").append(*r.query);
    } else if (base.query) {
      target.append("?").append(*base.query);
    }
  } else {
    if (r.path.starts_with("/")) {
      target = removeDotSegments(r.path);
    } else {
      // The reference replaces what follows the last slash of base.path: "/a/b" with "../c" gives
      // "/a/../c", then "/c".
      const std::size_t slash = base.path.rfind('/');
      target = removeDotSegments(base.path.substr(0, slash + 1) + std::string(r.path));
    }
    if (r.query) target.append("?").append(*r.query);
  }
  return parseUrl(base.scheme + "://" + authority + target);
}

bool isRedirect(int status, bool hasLocation) {
  return hasLocation && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
}

std::string Proxy::authority() const {
  return hostPort(host, port);
}

namespace {

// The first of the names that is set to a non-empty value.
std::optional<std::pair<std::string_view, std::string>> firstSet(
    const Environment& env, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    // An empty value counts as unset: with HTTP_PROXY empty and http_proxy set to "p:1", the
    // second is used. The name goes along for the error text in proxyFor.
    if (std::optional<std::string> v = env(name); v && !v->empty()) return std::pair{name, std::move(*v)};
  }
  return std::nullopt;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One NO_PROXY entry against the request's host (lower case) and port.
bool exempts(std::string_view entry, const Url& url, const std::optional<IPv6Bytes>& hostIP) {
  if (entry == "*") return true;
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    const std::optional<IPv6Bytes> net = parseIP(entry.substr(0, slash));
    const std::string_view bitsText = entry.substr(slash + 1);
    unsigned bits = 0;
    const auto [end, ec] = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
    if (!net || !hostIP || ec != std::errc() || end != bitsText.data() + bitsText.size()) return false;
    const bool v4 = parseIPv4(entry.substr(0, slash)).has_value();
    if (bits > (v4 ? 32u : 128u)) return false;
    if (v4) bits += 96;  // the IPv4-mapped prefix
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned mask = 0x80u >> (i % 8);
      if (((*net)[i / 8] & mask) != ((*hostIP)[i / 8] & mask)) return false;
    }
    return true;
  }
  std::string_view host = entry;
  std::optional<std::string_view> port;
  if (entry.starts_with("[")) {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    host = entry.substr(1, close - 1);
    if (entry.size() > close + 1) {
      if (entry[close + 1] != ':') return false;
      port = entry.substr(close + 2);
    }
  } else if (const std::size_t colon = entry.find(':');
             colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    // With exactly one colon the rest is a port; two or more mean a bare IPv6 literal, which stays
    // whole.
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
  if (host.empty()) return false;
  if (port && *port != std::to_string(url.port)) return false;
  if (const std::optional<IPv6Bytes> ip = parseIP(host)) return hostIP && *ip == *hostIP;
  if (hostIP) return false;
  if (host.starts_with("*.")) host.remove_prefix(1);
  if (host.starts_with(".")) return url.host.ends_with(host);
  // A bare name matches itself and its subdomains. For "example.com", the character before the
  // suffix is '.' in "a.example.com" but 'y' in "myexample.com", which is refused. The equality
  // test comes first, so a suffix match is strictly longer and the index cannot wrap below zero.
  return url.host == host || (url.host.ends_with(host) && url.host[url.host.size() - host.size() - 1] == '.');
}

}  // namespace

Result<std::optional<Proxy>> proxyFor(const Url& url, const Environment& env) {
  const auto setting = url.secure() ? firstSet(env, {"HTTPS_PROXY", "https_proxy"})
                                    : firstSet(env, {"HTTP_PROXY", "http_proxy"});
  // Exemptions are settled before the proxy value is parsed, so a malformed value causes no error
  // for a host that bypasses it.
  if (!setting || isLoopback(url.host)) return std::nullopt;
  if (const auto noProxy = firstSet(env, {"NO_PROXY", "no_proxy"})) {
    const std::optional<IPv6Bytes> hostIP = parseIP(url.host);
    std::string_view list = noProxy->second;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string entry = lowerAscii(trimBlanks(list.substr(0, comma)));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (!entry.empty() && exempts(entry, url, hostIP)) return std::nullopt;
    }
  }
  const auto& [name, value] = *setting;
  auto invalid = [&](const std::string& why) {
    return fail(std::string(name) + ": invalid proxy address " + json::quote(value) + ": " + why);
  };
  const std::size_t sep = value.find("://");
  if (sep != std::string::npos && lowerAscii(value.substr(0, sep)) != "http")
    return invalid("only http:// proxies are supported");
  // "proxy:3128" needs the prefix, or parseUrl would take "proxy" for the scheme. Path and query
  // of the address are dropped, and a missing port becomes 80.
  Result<Url> parsed = parseUrl(sep == std::string::npos ? "http://" + value : value);
  if (!parsed) return invalid(parsed.error().message());
  return Proxy{parsed->host, parsed->port};
}

// --- gzip ---

struct GzipReader::State {
  Source source;
  z_stream zs{};
  bool ready = false;
  bool sourceEnded = false;
  bool sawInput = false;
  bool memberEnded = false;
  bool finished = false;
  // Once set, repeated by read() on later calls, since decoding does not resume after a failure.
  std::optional<Error> failure;
  // zs.next_in points into this buffer, so State must stay at one address; moving a GzipReader
  // moves the pointer to it instead.
  std::array<unsigned char, 16384> in{};

  ~State() {
    if (ready) inflateEnd(&zs);
  }

  Result<std::size_t> fail(std::string message) {
    failure = Error("gzip: " + message);
    return std::unexpected(*failure);
  }
};

GzipReader::GzipReader(Source source) : state_(std::make_unique<State>()) {
  state_->source = std::move(source);
}
// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it. A
// moved-from reader has no State, so read() must not be called on it.
GzipReader::GzipReader(GzipReader&&) noexcept = default;
GzipReader& GzipReader::operator=(GzipReader&&) noexcept = default;
GzipReader::~GzipReader() = default;

Result<std::size_t> GzipReader::read(void* buffer, std::size_t size) {
  State& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  if (s.finished || size == 0) return 0;
  if (!s.ready) {
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer; plain zlib data is
    // refused.
    if (inflateInit2(&s.zs, 16 + MAX_WBITS) != Z_OK) return s.fail("cannot start decoding");
    s.ready = true;
  }
  for (;;) {
    if (s.zs.avail_in == 0 && !s.sourceEnded) {
      Result<std::size_t> n = s.source(s.in.data(), s.in.size());
      if (!n) {
        s.failure = n.error();
        return std::unexpected(n.error());
      }
      if (*n == 0) {
        s.sourceEnded = true;
      } else {
        s.zs.next_in = s.in.data();
        s.zs.avail_in = static_cast<uInt>(*n);
        s.sawInput = true;
      }
    }
    // A proper end: the source is done and no member is open. If one is open, inflate still runs
    // without input, since it may hold output that did not fit the previous buffer.
    if (s.zs.avail_in == 0 && s.sourceEnded && (s.memberEnded || !s.sawInput)) {
      s.finished = true;
      return 0;
    }
    if (s.memberEnded) {
      if (s.zs.avail_in == 0) continue;
      // inflateReset leaves next_in and avail_in alone, so decoding goes on with the bytes already
      // read. Bytes that do not start a gzip member make inflate fail.
      inflateReset(&s.zs);  // another member follows
      s.memberEnded = false;
    }
    s.zs.next_out = static_cast<Bytef*>(buffer);
    s.zs.avail_out = static_cast<uInt>(size);
    const int ret = inflate(&s.zs, Z_NO_FLUSH);
    const std::size_t produced = size - s.zs.avail_out;
    switch (ret) {
      case Z_STREAM_END: s.memberEnded = true; [[fallthrough]];
      case Z_OK:
      case Z_BUF_ERROR:
        // Output is handed over as soon as there is some, even when the member has just ended or
        // the input is cut short; the next call deals with that. With none, the loop goes on,
        // because returning 0 would tell the caller the body is over.
        if (produced > 0) return produced;
        if (ret != Z_STREAM_END && s.zs.avail_in == 0 && s.sourceEnded) return s.fail("unexpected EOF");
        // Z_BUF_ERROR alone is not fatal: inflate could not move on, and if that was for lack of
        // input, the next round fetches more.
        if (ret == Z_BUF_ERROR && s.zs.avail_in != 0) return s.fail("decoding made no progress");
        break;
      case Z_MEM_ERROR: return s.fail("out of memory");
      default: return s.fail(s.zs.msg != nullptr ? s.zs.msg : "invalid data");
    }
  }
}

}  // namespace platform::http
