#include "platform/path.h"

#include <vector>

namespace platform::path {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

bool hasDriveLetter(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'));
}

std::size_t volumeLength(std::string_view p) {
  if (hasDriveLetter(p)) return 2;
  // \\host\share: two separators, a host, one separator, a share.
  if (p.size() < 5 || !isSeparator(p[0]) || !isSeparator(p[1]) || isSeparator(p[2])) return 0;
  std::size_t n = 3;
  while (n < p.size() && !isSeparator(p[n])) ++n;
  if (n + 1 >= p.size() || isSeparator(p[n + 1])) return 0;
  ++n;
  while (n < p.size() && !isSeparator(p[n])) ++n;
  return n;
}

bool isNetworkVolume(std::string_view p) {
  return volumeLength(p) > 2;
}

namespace {
// The volume as written, with "\" for its separators.
std::string volumeText(std::string_view p) {
  std::string volume(p.substr(0, volumeLength(p)));
  for (char& c : volume) {
    if (c == '/') c = '\\';
  }
  return volume;
}
// Cleaning must not change what a path without a volume refers to: "a\..\C:x" would become the
// drive-relative "C:x" and "\a\..\??\C:\x" the device path "\??\C:\x".
void keepWithoutVolume(std::string& out, std::string_view original) {
  if (hasDriveLetter(out)) {
    out.insert(0, ".\\");
    return;
  }
  auto startsWithDevicePrefix = [](std::string_view s) {
    return s.size() >= 3 && isSeparator(s[0]) && s[1] == '?' && s[2] == '?' &&
           (s.size() == 3 || isSeparator(s[3]));
  };
  if (startsWithDevicePrefix(out) && !startsWithDevicePrefix(original)) out.insert(0, "\\.");
}

}  // namespace

std::string clean(std::string_view p) {
  const std::string volume = volumeText(p);
  const std::size_t volLen = volume.size();
  const std::string_view rest = p.substr(volLen);
  const bool rooted = !rest.empty() && isSeparator(rest[0]);

  std::vector<std::string_view> parts;
  std::size_t leadingDotDots = 0;  // ".." kept at the start of a relative path
  for (std::size_t i = 0; i < rest.size();) {
    if (isSeparator(rest[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < rest.size() && !isSeparator(rest[j])) ++j;
    const std::string_view part = rest.substr(i, j - i);
    i = j;
    if (part == ".") continue;
    if (part == "..") {
      // Kept ".." entries sit at the bottom of the stack and are not popped: a\..\..\b pops a,
      // keeps one "..", then adds b, giving ..\b. In a rooted path a surplus ".." is dropped, so
      // \..\a gives \a.
      if (parts.size() > leadingDotDots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
        ++leadingDotDots;
      }
      continue;
    }
    parts.push_back(part);
  }

  std::string out = volume;
  if (rooted) out += '\\';
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '\\';
    out += parts[k];
  }
  // An empty relative result still has to name the current directory: C: becomes C:. while a bare
  // share stays as it is.
  if (!rooted && parts.empty() && !isNetworkVolume(p)) out += '.';
  if (volLen == 0) keepWithoutVolume(out, rest);
  return out;
}

std::string dir(std::string_view p) {
  const std::size_t volLen = volumeLength(p);
  std::size_t i = p.size();
  while (i > volLen && !isSeparator(p[i - 1])) --i;
  const std::string cleaned = clean(p.substr(volLen, i - volLen));
  // Without this the directory of \\host\share would get a dot appended to the share name.
  if (cleaned == "." && volLen > 2) return volumeText(p);
  return volumeText(p) + cleaned;
}

std::string join(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return clean(b);
  if (b.empty()) return clean(a);
  std::string text(a);
  // A bare drive gets no separator, so C: and x stay drive-relative as C:x.
  if (!(a.size() == 2 && hasDriveLetter(a))) text += '\\';
  text += b;
  if (!isNetworkVolume(a) && text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1]) &&
      (text.size() == 2 || !isSeparator(text[2]))) {
    text.erase(0, 1);
  }
  return clean(text);
}

namespace {

bool equalAsciiFold(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

bool isDeviceName(std::string_view component) {
  // Windows looks at the part before the first period, without its trailing blanks: "con .txt"
  // opens the console.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (equalAsciiFold(base, device)) return true;
  if (base.size() < 4 ||
      !(equalAsciiFold(base.substr(0, 3), "com") || equalAsciiFold(base.substr(0, 3), "lpt")))
    return false;
  const std::string_view number = base.substr(3);
  // The superscripts one to three (UTF-8) count as digits in these names.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::optional<NameProblem> windowsNameProblem(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    std::size_t j = i;
    while (j < name.size() && !isSeparator(name[j])) ++j;
    const std::string_view component = name.substr(i, j - i);
    i = j + 1;
    if (component.empty() || component == "." || component == "..") continue;
    const char* why = nullptr;
    if (component.back() == '.' || component.back() == ' ') {
      why = "ends in a period or a blank";
    } else if (component.find(':') != std::string_view::npos) {
      why = "holds a colon";
    } else if (isDeviceName(component)) {
      why = "is a name that Windows reserves for a device";
    } else {
      for (const unsigned char c : component)
        if (c < 0x20) why = "holds a control character";
    }
    if (why != nullptr) return NameProblem{component, why};
  }
  return std::nullopt;
}

std::string lastBackslashPiece(std::string_view p) {
  // A trailing backslash yields an empty piece, and a/b comes back whole.
  const std::size_t pos = p.rfind('\\');
  return std::string(pos == std::string_view::npos ? p : p.substr(pos + 1));
}

}  // namespace platform::path
