#include "platform/text.h"

#include <algorithm>

#include "platform/case_tables.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at `i`; returns the code point and advances `i`. Surrogate code points
// are accepted only when `allowSurrogates` is set (names that came from Windows).
char32_t decodeOne(std::string_view s, std::size_t& i, bool allowSurrogates) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Skips the lead byte alone, so valid characters after it survive: E2 41 42 gives U+FFFD, A,
      // B.
      ++i;
      return kReplacement;
    }
    // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  // The minimum rejects overlong forms such as E0 80 80, which decodes to 0 where at least 0x800
  // is due.
  if (cp < min || cp > 0x10FFFF || (surrogate && !allowSurrogates)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t lookup(const detail::CasePair* table, std::size_t size, char32_t c) {
  const detail::CasePair* end = table + size;
  // The binary search needs the table in ascending order of from; a character without an entry
  // maps to itself.
  const detail::CasePair* it =
      std::lower_bound(table, end, c, [](const detail::CasePair& p, char32_t v) { return p.from < v; });
  return (it != end && it->from == c) ? it->to : c;
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  // A byte yields at most one code point, so the buffer need not grow.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out += decodeOne(text, i, false);
  return out;
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) {
    const bool invalid = cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
    appendUtf8(out, invalid ? kReplacement : cp);
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = decodeOne(text, i, true);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits give D83D, the lower ten DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high half counts as a pair only with a low half right behind it; otherwise it is encoded
    // alone in three bytes.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(out, c);
  }
  return out;
}

char32_t toLowerSimple(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return lookup(detail::kLowerCase, detail::kLowerCaseSize, c);
}

std::string toLowerSimple(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) appendUtf8(out, toLowerSimple(decodeOne(text, i, false)));
  return out;
}

char32_t foldSimple(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return lookup(detail::kCaseFold, detail::kCaseFoldSize, c);
}

// Compares one code point with one code point, so a single character does not equal a pair of
// them, and an invalid byte matches another because both decode to U+FFFD.
bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (foldSimple(decodeOne(a, i, false)) != foldSimple(decodeOne(b, j, false))) return false;
  }
  // Both texts must be used up, or a prefix would equal the longer text.
  return i == a.size() && j == b.size();
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace platform
