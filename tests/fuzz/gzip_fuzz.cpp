// The gzip body decoder. The first byte sets how many bytes each read of the body gives.
#include <memory>

#include "platform/http_policy.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t{data[0]} + 1;
  std::string_view body = fuzz::text(data + 1, size - 1);
  platform::http::GzipReader reader([&](void* buffer, std::size_t room) -> platform::Result<std::size_t> {
    const std::size_t n = std::min({room, chunk, body.size()});
    std::copy_n(body.data(), n, static_cast<char*>(buffer));
    body.remove_prefix(n);
    return n;
  });
  constexpr std::size_t kRoom = 4096;
  const std::unique_ptr<char[]> out(new char[kRoom]);
  std::size_t total = 0;
  // Bounded: a small body may decode to much more than the fuzzer has time for.
  while (total < (64u << 20)) {
    platform::Result<std::size_t> n = reader.read(out.get(), kRoom);
    if (!n || *n == 0) break;
    FUZZ_CHECK(*n <= kRoom);
    total += *n;
  }
  return 0;
}
