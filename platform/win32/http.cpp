#include "platform/win32/http.h"

// clang-format off
#include "platform/win32/win.h"
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <optional>

#include "platform/http_policy.h"
#include "platform/json.h"
#include "platform/win32/sys.h"
#include "platform/win32/sysdll.h"

namespace platform::http {

namespace {

constexpr const wchar_t* kUserAgent = L"autoupdate-http/1.0";

// No request waits forever: name lookup, connection set-up, sending, and each wait for the
// response or for more of the body have their own limits (milliseconds).
constexpr int kResolveTimeout = 60000;
constexpr int kConnectTimeout = 60000;
constexpr int kSendTimeout = 30000;
constexpr int kReceiveTimeout = 60000;

// winhttp.dll is no KnownDLL: it is loaded at run time from the system directory only.
struct Api {
  // Kept for message() too, which looks up WinHTTP's error texts in this module. It is not freed
  // here, so the function pointers below stay valid.
  HMODULE module = nullptr;
  decltype(&WinHttpOpen) open = nullptr;
  decltype(&WinHttpConnect) connect = nullptr;
  decltype(&WinHttpOpenRequest) openRequest = nullptr;
  decltype(&WinHttpSetOption) setOption = nullptr;
  decltype(&WinHttpSetTimeouts) setTimeouts = nullptr;
  decltype(&WinHttpAddRequestHeaders) addRequestHeaders = nullptr;
  decltype(&WinHttpSendRequest) sendRequest = nullptr;
  decltype(&WinHttpReceiveResponse) receiveResponse = nullptr;
  decltype(&WinHttpQueryHeaders) queryHeaders = nullptr;
  decltype(&WinHttpReadData) readData = nullptr;
  decltype(&WinHttpCloseHandle) closeHandle = nullptr;
};

// The table is filled on the first call, and the static local makes that happen once even with
// several threads. A failed load is remembered as well: later calls return null without trying
// again.
const Api* api() {
  static const std::optional<Api> loaded = []() -> std::optional<Api> {
    Api a;
    a.module = win32::systemLibrary(L"winhttp.dll");
    if (a.module == nullptr) return std::nullopt;
    // Takes the target type from the pointer being filled, so each entry gets its exact WinHTTP
    // signature. A missing export gives false and ends the && chain below, and then the whole
    // table is refused.
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
          reinterpret_cast<void*>(GetProcAddress(a.module, name)));
      return fn != nullptr;
    };
    const bool all =
        get(a.open, "WinHttpOpen") && get(a.connect, "WinHttpConnect") &&
        get(a.openRequest, "WinHttpOpenRequest") && get(a.setOption, "WinHttpSetOption") &&
        get(a.setTimeouts, "WinHttpSetTimeouts") && get(a.addRequestHeaders, "WinHttpAddRequestHeaders") &&
        get(a.sendRequest, "WinHttpSendRequest") && get(a.receiveResponse, "WinHttpReceiveResponse") &&
        get(a.queryHeaders, "WinHttpQueryHeaders") && get(a.readData, "WinHttpReadData") &&
        get(a.closeHandle, "WinHttpCloseHandle");
    if (!all) return std::nullopt;
    return a;
  }();
  return loaded ? &*loaded : nullptr;
}

struct InternetTraits {
  using Type = HINTERNET;
  static Type invalid() { return nullptr; }
  static bool valid(Type h) { return h != nullptr; }
  // A valid handle can only come from a call through the table, so api() is not null here.
  static bool close(Type h) { return api()->closeHandle(h) != 0; }
};
using Internet = win32::UniqueHandle<InternetTraits>;

// Texts of the WinHTTP codes a request meets most, for systems whose winhttp.dll has none.
const char* knownMessage(DWORD code) {
  // Null means that no text is held for the code, which leaves the fallback to message().
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "the operation timed out";
    case ERROR_WINHTTP_INTERNAL_ERROR: return "internal error in WinHTTP";
    case ERROR_WINHTTP_INVALID_URL: return "the URL is invalid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "the URL's scheme is not supported";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the server name could not be resolved";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "the operation was cancelled";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "the connection to the server could not be made";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection to the server was reset or ended";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server's response is not valid HTTP";
    case ERROR_WINHTTP_SECURE_FAILURE: return "the server's certificate or the secure channel was refused";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "the server's certificate has expired or is not yet valid";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "the server's certificate is for another name";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "the server's certificate is from an untrusted authority";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return "the server's certificate has been revoked";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return "the server's certificate is invalid";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "the secure channel could not be set up";
    // Winsock codes lie outside WinHTTP's range, so message() skips the module lookup for them and
    // comes straight to this table.
    case WSAETIMEDOUT: return "the operation timed out";
    case WSAECONNRESET: return "the connection was reset by the server";
    case WSAECONNREFUSED: return "the server refused the connection";
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: return "the response's headers are too large";
    default: return nullptr;
  }
}

// WinHTTP's own codes have their texts in winhttp.dll, where it has them.
std::string message(DWORD code) {
  // WinHTTP's range is 12000 to 12999. Only codes in it are looked up in the module; others end at
  // the system's message table if knownMessage() has no text.
  const bool own = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_BASE + 999;
  if (own) {
    wchar_t* buf = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buf, hence the
    // cast of a pointer to a pointer. The buffer has to be released with LocalFree. Inserts are
    // ignored because no arguments are passed for them.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        api()->module, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (n != 0 && buf != nullptr) {
      std::string text = win32::narrow(std::wstring_view(buf, n));
      LocalFree(buf);
      // System texts usually end in a line break, which would split the longer error line this
      // text is put into.
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
      if (!text.empty()) return text;
    }
  }
  if (const char* known = knownMessage(code)) return known;
  return own ? "WinHTTP error " + std::to_string(code) : win32::systemMessage(code);
}

// Call this directly after the failing call, since another system call in between may replace the
// thread's last error.
Error lastError(std::string_view step) {
  return Error(std::string(step) + ": " + message(GetLastError()));
}

// Asks twice: first without a buffer to learn the size in bytes, then for the value. A header that
// is absent fails the first query with another error than "insufficient buffer" and gives nullopt.
std::optional<std::wstring> header(const Api& a, HINTERNET request, DWORD which) {
  DWORD size = 0;
  a.queryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                 WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  // Sizes are in bytes and the first one counts the terminating zero. For "gzip" it is 10, so the
  // buffer gets 10 / 2 + 1 = 6 characters; the second query then reports 8 bytes without the zero,
  // and the value is cut to 4 characters.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (!a.queryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                      WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

// Folds only A to Z, so the result does not depend on the locale. The whole value has to match:
// "GZIP" equals "gzip", but "gzip, br" does not.
bool equalsAsciiFold(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

// One request and its response's head.
struct Exchange {
  // Members are destroyed in reverse order, so the request closes before its connection and the
  // connection before its session.
  Internet session, connection, request;
  int status = 0;
  std::optional<std::string> location;
  bool gzip = false;
  // Empty when the reply has a transfer encoding, or no length that is a plain number in range;
  // the body's end is then not checked against a length.
  std::optional<std::uint64_t> contentLength;
};

// Returns once the response head has been read, with the body still unread on the request handle.
// On each early return the handles opened so far are closed by their owners.
Result<Exchange> exchange(const Api& a, const Url& url, const std::optional<Proxy>& proxy) {
  Exchange x;
  const std::wstring proxyName = proxy ? win32::wide(proxy->authority()) : std::wstring();
  // Either the given proxy or none at all is used; the proxy settings of the system are not
  // consulted.
  x.session =
      Internet(a.open(kUserAgent, proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                      proxy ? proxyName.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!x.session) return fail(lastError("open session"));
  // Set on the session before the connection and request are made, because those take the limits
  // over from it.
  if (!a.setTimeouts(x.session.get(), kResolveTimeout, kConnectTimeout, kSendTimeout, kReceiveTimeout))
    return fail(lastError("set time limits"));
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!a.setOption(x.session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // systems without TLS 1.3
    a.setOption(x.session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }

  x.connection = Internet(a.connect(x.session.get(), win32::wide(url.host).c_str(), url.port, 0));
  if (!x.connection) return fail(lastError("connect"));
  // With escaping disabled, WinHTTP sends the path and query as url.target() wrote them instead of
  // encoding characters itself.
  const DWORD flags = (url.secure() ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                      WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  x.request = Internet(a.openRequest(x.connection.get(), L"GET", win32::wide(url.target()).c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!x.request) return fail(lastError("open request"));

  // Redirects are ours (for the request limit); no cookies, no automatic logon with the
  // user's credentials.
  DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  // Of the options set on the request, this is the one whose failure ends the exchange. If WinHTTP
  // followed redirects, get() would see only the last reply and could neither count the hops nor
  // choose a proxy for each.
  if (!a.setOption(x.request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable))
    return fail(lastError("disable automatic redirects"));
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  a.setOption(x.request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  // Wine waits for the response head inside WinHttpSendRequest, under this limit only.
  DWORD responseTimeout = kReceiveTimeout;
  a.setOption(x.request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
              sizeof responseTimeout);
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  a.setOption(x.request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
  // The length -1 tells WinHTTP that the string ends in a zero. Asking for gzip by hand means that
  // decoding is our job as well, which Body::Impl takes on.
  if (!a.addRequestHeaders(x.request.get(), L"Accept-Encoding: gzip", static_cast<DWORD>(-1),
                           WINHTTP_ADDREQ_FLAG_ADD))
    return fail(lastError("add request header"));

  // Failures from here to the response carry no step name: get() puts the text directly behind the
  // URL.
  if (!a.sendRequest(x.request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return fail(Error(message(GetLastError())));
  if (!a.receiveResponse(x.request.get(), nullptr)) return fail(Error(message(GetLastError())));

  DWORD status = 0;
  DWORD size = sizeof status;
  // The number flag makes WinHTTP write the status as a DWORD rather than as text.
  if (!a.queryHeaders(x.request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return fail(lastError("read status"));
  x.status = static_cast<int>(status);
  if (auto location = header(a, x.request.get(), WINHTTP_QUERY_LOCATION))
    x.location = win32::narrow(*location);
  // Any other encoding leaves gzip false, and the body is then passed on as received.
  if (auto encoding = header(a, x.request.get(), WINHTTP_QUERY_CONTENT_ENCODING))
    x.gzip = equalsAsciiFold(*encoding, L"gzip");
  // A body cut short is noticed by its declared length (WinHTTP reports only the end).
  if (!header(a, x.request.get(), WINHTTP_QUERY_TRANSFER_ENCODING)) {
    if (auto length = header(a, x.request.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
      std::uint64_t n = 0;
      bool digits = !length->empty();
      for (wchar_t c : *length) {
        // Stops before n * 10 + 9 could overflow: the largest n let through is
        // 1844674407370955160, which gives at most 18446744073709551609. A larger number or a
        // non-digit, as in "5, 5", leaves the length unset instead of failing the request.
        if (c < L'0' || c > L'9' || n > (UINT64_MAX - 9) / 10) {
          digits = false;
          break;
        }
        n = n * 10 + static_cast<unsigned>(c - L'0');
      }
      if (digits) x.contentLength = n;
    }
  }
  return x;
}

}  // namespace

class Body::Impl {
 public:
  Impl(Exchange x, std::string url)
      : session_(std::move(x.session)),
        connection_(std::move(x.connection)),
        request_(std::move(x.request)),
        contentLength_(x.contentLength),
        url_(std::move(url)) {
    // The decoder pulls its input through this lambda, which holds the address of this Impl. Body
    // keeps the Impl behind a pointer, so moving a Body does not invalidate it.
    if (x.gzip) gzip_.emplace([this](void* buffer, std::size_t size) { return rawRead(buffer, size); });
  }

  // The first failure is stored, and later reads return it again without touching WinHTTP. Reading
  // after close() is refused, but not stored.
  Result<std::size_t> read(void* buffer, std::size_t size) {
    if (closed_) return fail(readError("read on a closed response body"));
    // After a failure WinHTTP may hand out bytes that are no part of the body.
    if (failure_) return fail(*failure_);
    // Both paths return bare reasons; the URL is added once below, so decoder and transport errors
    // look alike.
    Result<std::size_t> n = gzip_ ? gzip_->read(buffer, size) : rawRead(buffer, size);
    if (n) return n;
    failure_ = Error(readError(n.error().message()));
    return fail(*failure_);
  }

  // A second call does nothing and reports success, so the destructor of Body may follow an
  // explicit close.
  Result<void> close() {
    if (closed_) return {};
    closed_ = true;
    gzip_.reset();
    bool ok = request_.close();
    // The close call stands left of && so that it runs even when an earlier one failed.
    ok = connection_.close() && ok;
    ok = session_.close() && ok;
    if (!ok)
      return fail(Error("close response body of " + json::quote(url_) + ": " + message(GetLastError())));
    return {};
  }

 private:
  std::string readError(std::string_view why) const {
    return "read " + json::quote(url_) + ": " + std::string(why);
  }

  Result<std::size_t> rawRead(void* buffer, std::size_t size) {
    DWORD got = 0;
    // WinHTTP takes a 32-bit size, so one read is capped at 1 MiB. A request for 5 MiB gets at
    // most 1048576 bytes, and the caller has to read on until 0.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    if (!api()->readData(request_.get(), buffer, want, &got)) return fail(message(GetLastError()));
    received_ += got;
    // Zero bytes mean the end only if some were wanted. With a declared length of 1000 and 600
    // received, that end becomes an error instead of a short body passing as complete.
    if (got == 0 && want > 0 && contentLength_ && received_ < *contentLength_) return fail("unexpected EOF");
    return got;
  }

  Internet session_, connection_, request_;
  std::optional<std::uint64_t> contentLength_;
  // Counts bytes before decoding, because Content-Length gives the encoded size.
  std::uint64_t received_ = 0;
  std::optional<GzipReader> gzip_;
  std::string url_;
  bool closed_ = false;
  std::optional<Error> failure_;
};

Body::Body(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Body::Body(Body&&) noexcept = default;
Body& Body::operator=(Body&&) noexcept = default;
Body::~Body() {
  // A moved-from Body has no Impl and nothing to close. It must not be read or closed explicitly
  // either, as those methods use the pointer unchecked.
  if (impl_) static_cast<void>(impl_->close());
}

Result<std::size_t> Body::read(void* buffer, std::size_t size) {
  return impl_->read(buffer, size);
}

Result<void> Body::close() {
  return impl_->close();
}

Result<void> readAll(Body& body, std::string& out, std::size_t limit) {
  char buf[16384];
  for (std::size_t left = limit; left > 0;) {
    Result<std::size_t> n = body.read(buf, std::min(sizeof buf, left));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
    left -= *n;
  }
  return {};
}

// Each error reads `Get "<url>": <reason>`, naming the URL of the hop that failed, which after a
// redirect is not the one passed in.
Result<Response> get(std::string_view urlText) {
  auto failed = [](std::string_view url, const std::string& why) {
    return fail("Get " + json::quote(url) + ": " + why);
  };
  Result<Url> url = parseUrl(urlText);
  if (!url) return failed(urlText, url.error().message());
  const Api* a = api();
  if (a == nullptr) return failed(urlText, "WinHTTP is not available");
  const Environment env = [](std::string_view name) { return sys::getEnv(name); };
  // Counts requests, not redirects: with a limit of 10, the tenth reply is still returned if it is
  // final, and fails the call if it redirects once more.
  for (int requests = 1;; ++requests) {
    const std::string text = url->text();
    // Chosen anew for each hop, since a redirect may change the scheme or host that the proxy
    // variables are matched against.
    Result<std::optional<Proxy>> proxy = proxyFor(*url, env);
    if (!proxy) return failed(text, proxy.error().message());
    Result<Exchange> x = exchange(*a, *url, *proxy);
    if (!x) return failed(text, x.error().message());
    // The uses of *x->location below rely on isRedirect() answering false when there is no
    // Location header.
    if (!isRedirect(x->status, x->location.has_value())) {
      const int status = x->status;
      return Response{status, Body(std::make_unique<Body::Impl>(std::move(*x), text))};
    }
    if (requests == kMaxRequests)
      return failed(text, "stopped after " + std::to_string(kMaxRequests) + " redirects");
    // Resolved against the current URL, so a relative Location works. The redirect's own body is
    // never read; its handles close when x goes at the end of the round.
    Result<Url> next = resolveReference(*url, *x->location);
    if (!next)
      return failed(text, "redirect to " + json::quote(*x->location) + ": " + next.error().message());
    url = std::move(next);
  }
}

}  // namespace platform::http
