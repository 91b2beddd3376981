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

// The text of the panic that `body` raises; "(no panic)" when it returns.
std::string panicText(const std::function<void()>& body);

}  // namespace testsupport
