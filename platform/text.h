// Text: UTF-8 everywhere, UTF-16 only at the Windows boundary.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Decodes UTF-8; each byte of an invalid sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view text);

// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD; lone surrogates coming from Windows are kept
// as their three-byte forms, so a name read from disk converts back to the same name.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Unicode simple lower-case mapping of every letter; other characters unchanged.
char32_t toLowerSimple(char32_t c);
std::string toLowerSimple(std::string_view text);

// True when every byte is below 0x80.
bool isAscii(std::string_view text);

// Equality under Unicode simple case folding.
char32_t foldSimple(char32_t c);
bool equalFold(std::string_view a, std::string_view b);

}  // namespace platform
