// The manifest decoder, and the check of the version it names.
#include "tests/fuzz/fuzz.h"
#include "updater/updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::Result<updater::Package> package = updater::decodeManifest(fuzz::text(data, size));
  if (package) static_cast<void>(updater::versionNameProblem(package->Version, "4.0.1"));
  return 0;
}
