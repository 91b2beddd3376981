// Helpers for the tests under Wine.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// A fresh, empty folder for one test (under the Windows temporary folder).
std::string makeTempDir();

// A Linux path (as CMake knows it) in Wine's Z: form.
std::string winPath(const std::string& linuxPath);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// The names in a folder, without "." and "..": in the order the file system lists them, and sorted.
std::vector<std::string> listingOrder(const std::string& dir);
std::set<std::string> entryNames(const std::string& dir);

// Runs `body` with only about `bytes` of this thread's stack left to it, as on a thread that
// small: a walk that recurses once per level of a tree shows there, under a tree as deep as
// Wine can make, the overflow that a deeper tree gives on Windows.
void withStackLeft(std::size_t bytes, const std::function<void()>& body);

// The text of the panic that `body` raises; "(no panic)" when it returns.
std::string panicText(const std::function<void()>& body);

}  // namespace testsupport
