// The manifest as the updater reads it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "updater/updater/types.h"

namespace updater {

// A manifest is a few hundred bytes; a body larger than this is refused before it is decoded,
// so that a server cannot fill the memory with it.
constexpr std::size_t kMaxManifestSize = 1 << 20;

// Decodes a manifest body into a fresh Package; a failure carries the JSON reader's error text.
platform::Result<Package> decodeManifest(std::string_view body);

// Why the offered version cannot name a new version directory beside the current one (the
// failure text, which shows the version); nullopt when it can.
std::optional<std::string> versionNameProblem(std::string_view offered, std::string_view current);

}  // namespace updater
