// Unicode case tables, generated at build time from Debian's unicode-data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::detail {

struct CasePair {
  char32_t from;
  char32_t to;
};

extern const CasePair kLowerCase[];  // simple lower-case mapping, sorted by `from`
extern const std::size_t kLowerCaseSize;
extern const CasePair kCaseFold[];  // simple case folding (status C and S), sorted by `from`
extern const std::size_t kCaseFoldSize;

}  // namespace platform::detail
