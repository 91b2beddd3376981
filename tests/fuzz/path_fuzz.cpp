// Path cleaning, joining, the directory part and the name check: a path on the first line, a name
// after it.
#include <string>

#include "platform/path.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace path = platform::path;
  const auto [a, b] = fuzz::firstLine(fuzz::text(data, size));
  const std::string cleaned = path::clean(a);
  FUZZ_CHECK(path::clean(cleaned) == cleaned);
  FUZZ_CHECK(cleaned.find('/') == std::string::npos);
  // Joining nothing gives nothing; anything else comes out clean.
  const std::string joined = path::join(a, b);
  FUZZ_CHECK(a.empty() && b.empty() ? joined.empty() : path::clean(joined) == joined);
  // A join that starts from a path that is not a network path never becomes one.
  if (!a.empty() && !path::isNetworkVolume(a)) FUZZ_CHECK(!path::isNetworkVolume(joined));
  FUZZ_CHECK(path::volumeLength(a) <= a.size());
  static_cast<void>(path::dir(a));
  static_cast<void>(path::lastBackslashPiece(a));
  static_cast<void>(path::windowsNameProblem(a));
  return 0;
}
