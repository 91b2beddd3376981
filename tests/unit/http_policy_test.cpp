/*
 * Pins the rules an HTTP request follows before and after the network: parsing a URL, resolving a
 * redirect against it, choosing a proxy and decoding a gzip body. The tests need no network and do
 * not touch the process environment, since proxy settings and compressed bytes reach the code
 * through callbacks the tests supply. Parsed URLs feed the redirect and proxy tests, so a parser
 * fault can show up there too. The gzip tests build their input with zlib and damage it by hand.
 */
#include "platform/http_policy.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>

namespace {

namespace http = platform::http;

TEST(HttpUrl, ParsesWhatARequestNeeds) {
  struct Case {
    const char* in;
    const char* scheme;
    const char* host;
    int port;
    const char* target;
  };
  // The first case shows most of the rules: the host is lowered to example.com, the missing port
  // becomes 80 from the scheme, and the fragment is dropped because it is not sent. An existing
  // escape such as %2F stays as it is, while a space, a backslash or a non-ASCII byte is
  // percent-encoded.
  const Case cases[] = {
      {"http://Example.COM/a/b?x=1#frag", "http", "example.com", 80, "/a/b?x=1"},
      {"HTTPS://h:8443", "https", "h", 8443, "/"},
      {"http://h:/p", "http", "h", 80, "/p"},
      {"http://[::1]:8080/p", "http", "::1", 8080, "/p"},
      {"http://h/sp ace/\xC3\xBC?q=a b", "http", "h", 80, "/sp%20ace/%C3%BC?q=a%20b"},
      {"http://h/a%2Fb\\c?x?y", "http", "h", 80, "/a%2Fb%5Cc?x?y"},
      {"http://h?q", "http", "h", 80, "/?q"},
  };
  for (const Case& c : cases) {
    const platform::Result<http::Url> u = http::parseUrl(c.in);
    // Stops the test on failure, since the checks below read through u, which then holds no value.
    ASSERT_TRUE(u) << c.in << ": " << u.error().message();
    EXPECT_EQ(u->scheme, c.scheme) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->port, c.port) << c.in;
    EXPECT_EQ(u->target(), c.target) << c.in;
  }
  // The host is kept without brackets, so text() has to put them back around an IPv6 address. It
  // leaves out a port only when it is the scheme's own default: 80 goes with http but stays with
  // https.
  EXPECT_EQ(http::parseUrl("http://[::1]:80/x")->text(), "http://[::1]/x");
  EXPECT_EQ(http::parseUrl("https://h:80/x")->text(), "https://h:80/x");
}

TEST(HttpUrl, RefusesUnusableUrls) {
  // Ports 0 and 65536 lie just outside the usable range of 1 to 65535. A space is refused in the
  // host although it is encoded in the path, and the control byte 0x7F is refused even in the
  // path.
  const char* cases[] = {
      "",
      "/just/a/path",
      "ftp://h/x",
      "http:/h/x",
      "http:///x",
      "http://h:0/",
      "http://h:65536/",
      "http://h:8a/",
      "http://h:-1/",
      "http://user:pass@h/",
      "http://h\r\nX-Injected: 1/",
      "http://h/\x7f",
      "http://h h/",
      "http://[::1/",
      "http://[not:v6]/",
  };
  for (const char* c : cases) EXPECT_FALSE(http::parseUrl(c)) << c;
  EXPECT_EQ(http::parseUrl("ftp://h/").error().message(), "unsupported protocol scheme \"ftp\"");
}

TEST(HttpUrl, ResolvesRedirectTargets) {
  const http::Url base = *http::parseUrl("http://a:81/b/c/d;p?q");
  struct Case {
    const char* location;
    const char* want;
  };
  // Relative paths start from /b/c/, the base path up to its last slash. So ../g drops c and gives
  // /b/g, and surplus .. segments stop at the root. An empty location or a lone fragment keeps the
  // base's query, ?y replaces it, and a path without a query drops it.
  const Case cases[] = {
      {"g", "http://a:81/b/c/g"},
      {"./g", "http://a:81/b/c/g"},
      {"g/", "http://a:81/b/c/g/"},
      {"/g", "http://a:81/g"},
      {"//other/g", "http://other/g"},
      {"//other:9/g?y", "http://other:9/g?y"},
      {"?y", "http://a:81/b/c/d;p?y"},
      {"g?y", "http://a:81/b/c/g?y"},
      {"#s", "http://a:81/b/c/d;p?q"},
      {"", "http://a:81/b/c/d;p?q"},
      {".", "http://a:81/b/c/"},
      {"..", "http://a:81/b/"},
      {"../g", "http://a:81/b/g"},
      {"../../../../g", "http://a:81/g"},
      {"/./g/../h", "http://a:81/h"},
      {"g;x=1/../y", "http://a:81/b/c/y"},
      {"https://secure/x/../y", "https://secure/y"},
      {"HTTP://Other/", "http://other/"},
  };
  for (const Case& c : cases) {
    const platform::Result<http::Url> u = http::resolveReference(base, c.location);
    ASSERT_TRUE(u) << c.location << ": " << u.error().message();
    EXPECT_EQ(u->text(), c.want) << c.location;
  }
  // A location can also fail: one with another scheme is not followed, and a line end is refused
  // instead of being encoded like a space.
  EXPECT_FALSE(http::resolveReference(base, "mailto:x@y"));
  EXPECT_FALSE(http::resolveReference(base, "/x\ny"));
}

TEST(HttpRedirect, FollowsOnlyRedirectAnswersWithALocation) {
  for (int status : {301, 302, 303, 307, 308}) {
    EXPECT_TRUE(http::isRedirect(status, true)) << status;
    EXPECT_FALSE(http::isRedirect(status, false)) << status;
  }
  // 300, 304 and 305 are in the 3xx range too, but are not followed even when they carry a
  // location.
  for (int status : {200, 300, 304, 305, 404, 500}) EXPECT_FALSE(http::isRedirect(status, true)) << status;
}

TEST(HttpProxy, FromTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* url;
    Env env;
    const char* want;  // proxy authority, "" for a direct connection
  };
  // The upper-case name wins over the lower-case one, but an empty value counts as unset: with
  // HTTP_PROXY empty, http_proxy supplies low:1. Each URL scheme has its own variable, so an https
  // URL ignores HTTP_PROXY. A proxy given without a port gets 80.
  const Case cases[] = {
      {"http://h/", {}, ""},
      {"http://h/", {{"HTTP_PROXY", "http://p:3128"}}, "p:3128"},
      {"http://h/", {{"http_proxy", "p:3128"}}, "p:3128"},
      {"http://h/", {{"HTTP_PROXY", "p"}}, "p:80"},
      {"http://h/", {{"HTTP_PROXY", "HTTP://P:1/path"}}, "p:1"},
      {"http://h/", {{"HTTP_PROXY", "up:1"}, {"http_proxy", "low:1"}}, "up:1"},
      {"http://h/", {{"HTTP_PROXY", ""}, {"http_proxy", "low:1"}}, "low:1"},
      {"http://h/", {{"HTTPS_PROXY", "p:1"}}, ""},
      {"https://h/", {{"HTTPS_PROXY", "p:1"}, {"HTTP_PROXY", "other:1"}}, "p:1"},
      {"https://h/", {{"https_proxy", "[::2]:8"}}, "[::2]:8"},
      {"https://h/", {{"HTTP_PROXY", "p:1"}}, ""},
      // Loopback goes direct whatever the settings say.
      {"http://localhost:8/", {{"HTTP_PROXY", "p:1"}}, ""},
      {"http://LOCALHOST/", {{"HTTP_PROXY", "p:1"}}, ""},
      {"http://127.0.0.1:8/", {{"HTTP_PROXY", "p:1"}}, ""},
      {"http://127.200.3.4/", {{"HTTP_PROXY", "p:1"}}, ""},
      {"http://[::1]/", {{"HTTP_PROXY", "p:1"}}, ""},
      {"http://[::ffff:127.0.0.1]/", {{"HTTP_PROXY", "p:1"}}, ""},
      {"http://128.0.0.1/", {{"HTTP_PROXY", "p:1"}}, "p:1"},
      {"http://localhost.example/", {{"HTTP_PROXY", "p:1"}}, "p:1"},
      // NO_PROXY: names match themselves and their subdomains, a leading dot only subdomains.
      {"http://example.com/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "example.com"}}, ""},
      {"http://a.example.com/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "x, Example.com "}}, ""},
      {"http://badexample.com/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "example.com"}}, "p:1"},
      {"http://example.com/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", ".example.com"}}, "p:1"},
      {"http://a.example.com/", {{"HTTP_PROXY", "p:1"}, {"no_proxy", "*.example.com"}}, ""},
      {"http://h/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "*"}}, ""},
      {"http://h:8080/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "h:8080"}}, ""},
      {"http://h/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "h:8080"}}, "p:1"},
      {"http://10.1.2.3/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, ""},
      {"http://11.1.2.3/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "p:1"},
      {"http://10.1.2.3/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.1.2.3"}}, ""},
      {"http://10.1.2.3/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "2.3"}}, "p:1"},
      {"http://[fd00::5]/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "fd00::/8"}}, ""},
      {"http://[fd00::5]:81/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "[fd00::5]:81"}}, ""},
      {"http://h/", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", ",, ,"}}, "p:1"},
  };
  for (const Case& c : cases) {
    // Stands in for the process environment. The map tells HTTP_PROXY from http_proxy, which a
    // Windows environment does not, so the order of the two names can be tested on it. nullopt
    // means unset, as distinct from set but empty.
    const platform::http::Environment env = [&](std::string_view name) -> std::optional<std::string> {
      const auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    const auto proxy = http::proxyFor(*http::parseUrl(c.url), env);
    ASSERT_TRUE(proxy) << c.url << ": " << proxy.error().message();
    // Two layers are unwrapped: the outer result fails on a bad setting, and the inner optional is
    // empty for a direct connection, shown here as an empty string.
    EXPECT_EQ(*proxy ? (*proxy)->authority() : "", c.want) << c.url;
  }
}

TEST(HttpProxy, AnUnusableSettingFailsTheRequest) {
  // The values fail for different reasons: a scheme other than http, port 0, user information and
  // a space. None of them may quietly turn into a direct connection.
  for (const char* value : {"socks5://p:1", "https://p:1", "p:0", "user:pw@p:1", "p q"}) {
    const platform::http::Environment env = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "HTTP_PROXY") return value;
      return std::nullopt;
    };
    const auto proxy = http::proxyFor(*http::parseUrl("http://h/"), env);
    ASSERT_FALSE(proxy) << value;
    // The message starts with the variable's name, so a user can tell which setting to correct.
    EXPECT_TRUE(proxy.error().message().starts_with("HTTP_PROXY: invalid proxy address")) << value;
  }
}

std::string gzipped(const std::string& data) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Room for the whole stream, so that a single deflate call with Z_FINISH can reach Z_STREAM_END.
  // With less space it would stop early and leave the stream cut short.
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Cuts the spare zero bytes, which would otherwise follow the gzip trailer as extra input.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Decodes `encoded`, handed over in pieces of `chunk` bytes and read in pieces of `readSize`.
platform::Result<std::string> gunzip(const std::string& encoded, std::size_t chunk = 1 << 20,
                                     std::size_t readSize = 4096) {
  std::size_t at = 0;
  http::GzipReader reader([&](void* buffer, std::size_t size) -> platform::Result<std::size_t> {
    // The smallest of the three limits applies. Ten encoded bytes with a chunk of 3 arrive as 3,
    // 3, 3 and 1; after that the remainder is 0, which tells the reader its input has ended.
    const std::size_t n = std::min({size, chunk, encoded.size() - at});
    std::memcpy(buffer, encoded.data() + at, n);
    at += n;
    return n;
  });
  std::string out;
  std::string buf(readSize, '\0');
  for (;;) {
    const platform::Result<std::size_t> n = reader.read(buf.data(), buf.size());
    if (!n) return std::unexpected(n.error());
    // Zero means a complete end, because a stream that is cut short comes back as an error above.
    if (*n == 0) return out;
    out.append(buf, 0, *n);
  }
}

TEST(HttpGzip, DecodesStreams) {
  std::string big;
  // The values run through all remainders below 1000, which makes 289,000 digits, far more than
  // one read returns. The largest product, 99999 * 7919, still fits in an int.
  for (int i = 0; i < 100000; ++i) big += std::to_string(i * 7919 % 1000);
  EXPECT_EQ(*gunzip(gzipped("{\"Version\":\"2.0\"}")), "{\"Version\":\"2.0\"}");
  // Single-byte input splits the header, the compressed codes and the trailer between source
  // calls, and the small output buffer makes the decoder stop and resume in the middle of its
  // data.
  EXPECT_EQ(*gunzip(gzipped(big), 1, 7), big) << "a byte at a time in, seven out";
  EXPECT_EQ(*gunzip(gzipped(big)), big);
  EXPECT_EQ(*gunzip(gzipped("ab") + gzipped("") + gzipped("cd"), 3), "abcd") << "members in a row";
  EXPECT_EQ(*gunzip(""), "") << "an empty body";
  EXPECT_EQ(*gunzip(gzipped("")), "");
}

TEST(HttpGzip, FailsOnBrokenStreams) {
  const std::string good = gzipped("some text that is long enough to matter");
  std::string badCrc = good;
  // The trailer is four CRC bytes and then four length bytes, so the sixth byte from the end
  // belongs to the CRC. Data and length stay right, and only the checksum comparison can catch the
  // change.
  badCrc[badCrc.size() - 6] ^= 1;
  const std::string cases[] = {
      good.substr(0, good.size() - 1),  // cut short in the trailer
      good.substr(0, 12),               // cut short in the data
      good.substr(0, 5),                // cut short in the header
      badCrc,
      "plain text, not gzip",
      good + "trailing garbage",
  };
  for (const std::string& c : cases) {
    const platform::Result<std::string> r = gunzip(c);
    ASSERT_FALSE(r) << "size " << c.size();
    EXPECT_TRUE(r.error().message().starts_with("gzip: ")) << r.error().message();
  }
}

TEST(HttpGzip, HandsOnTheSourcesError) {
  http::GzipReader reader(
      [](void*, std::size_t) -> platform::Result<std::size_t> { return platform::fail("boom"); });
  char buf[8];
  const auto n = reader.read(buf, sizeof buf);
  ASSERT_FALSE(n);
  // The source's own error comes through without the "gzip: " prefix, which keeps a failed
  // transfer distinct from damaged data.
  EXPECT_EQ(n.error().message(), "boom");
}

}  // namespace
