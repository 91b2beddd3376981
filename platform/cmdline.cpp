/*
 * Splits a Windows command line into words and builds one back. join() strings together what
 * quote() makes of each word, and quote() escapes by the rules that split() undoes, so a change on
 * one side needs its match on the other.
 */
#include "platform/cmdline.h"

namespace platform::cmdline {

std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    std::size_t slashes = 0;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\\') {
        ++slashes;
        continue;
      }
      if (c == '"') {
        // Three backslashes before a quote give one backslash and a literal quote: 3 / 2 = 1,
        // remainder 1.
        word.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          word += '"';
        } else {
          if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            ++i;
          }
          quoted = !quoted;
        }
        slashes = 0;
        continue;
      }
      word.append(slashes, '\\');
      slashes = 0;
      if ((c == ' ' || c == '\t') && !quoted) break;
      word += c;
    }
    word.append(slashes, '\\');
    words.push_back(std::move(word));
  }
  return words;
}

std::string quote(std::string_view word) {
  if (word.empty()) return "\"\"";
  const bool blank = word.find_first_of(" \t") != std::string_view::npos;
  if (word.find_first_of("\"\\ \t") == std::string_view::npos) return std::string(word);
  std::string out;
  if (blank) out += '"';
  std::size_t slashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++slashes;
    } else {
      // The run of slashes is already in out; adding as many again plus one doubles it and escapes
      // the quote.
      if (c == '"') out.append(slashes + 1, '\\');
      slashes = 0;
    }
    out += c;
  }
  if (blank) {
    // Doubled, or the last one would escape the closing quote.
    out.append(slashes, '\\');
    out += '"';
  }
  return out;
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += quote(w);
  }
  return out;
}

}  // namespace platform::cmdline
