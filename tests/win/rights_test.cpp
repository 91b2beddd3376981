#include "updater/updater/rights.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "platform/win32/win.h"

namespace {

using platform::win32::wide;

const wchar_t kLayers[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

bool layersKeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLayers, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void deleteLayersKey() {
  const LSTATUS s = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kLayers);
  ASSERT_TRUE(s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND) << s;
}

struct Value {
  DWORD type = 0;
  std::wstring data;  // the raw bytes, terminating zero included
};

// The names of the values in the key that contain `part`, as the registry keeps them.
std::set<std::string> valueNamesWith(const std::string& part) {
  std::set<std::string> out;
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLayers, 0, KEY_READ, &h) != ERROR_SUCCESS) return out;
  platform::win32::RegKey key(h);
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD length = 16384;
    if (RegEnumValueW(h, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::string n = platform::win32::narrow(std::wstring_view(name, length));
    if (n.find(part) != std::string::npos) out.insert(n);
  }
  return out;
}

std::optional<Value> readValue(const std::string& name) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLayers, 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
  platform::win32::RegKey key(h);
  Value v;
  DWORD bytes = 0;
  const std::wstring n = wide(name);
  if (RegQueryValueExW(h, n.c_str(), nullptr, &v.type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
  v.data.resize(bytes / sizeof(wchar_t));
  if (RegQueryValueExW(h, n.c_str(), nullptr, &v.type, reinterpret_cast<BYTE*>(v.data.data()), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  EXPECT_EQ(bytes % sizeof(wchar_t), 0u);
  return v;
}

// The key is machine-wide and other test programs run at the same time, so one test makes both
// states in turn and leaves the key as it found it. The test program is 32-bit like the updater,
// so it sees the same registry view.
TEST(SetRights, FlagsBothProgramsOnlyWhereTheKeyExists) {
  const bool existedBefore = layersKeyExists();
  // An application root at a drive's root gives a doubled backslash, which the name keeps.
  const std::string tag = "Rights Test " + std::to_string(GetCurrentProcessId());
  const std::string appDirectory = "C:\\\\" + tag + " V\xc3\xa9rsion";
  const std::string updater = appDirectory + "\\updater.exe";
  const std::string fendrolix = appDirectory + "\\fendrolix.exe";

  // Missing key: an error, nothing created.
  deleteLayersKey();
  platform::Result<void> r = updater::setRights(updater);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Open reg error: " + platform::win32::systemMessage(ERROR_FILE_NOT_FOUND));
  updater::setRightsForVersion(appDirectory);
  EXPECT_FALSE(layersKeyExists());

  // Present key, one value already holding other data.
  HKEY created = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLayers, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
      ERROR_SUCCESS);
  const DWORD other = 7;
  EXPECT_EQ(RegSetValueExW(created, wide(updater).c_str(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&other), sizeof other),
            ERROR_SUCCESS);
  RegCloseKey(created);

  updater::setRightsForVersion(appDirectory);

  for (const std::string& name : {updater, fendrolix}) {
    SCOPED_TRACE(name);
    const std::optional<Value> v = readValue(name);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v->data, std::wstring(L"RUNASADMIN", 11));  // 22 bytes with the terminating zero
  }
  EXPECT_EQ(valueNamesWith(tag), (std::set<std::string>{updater, fendrolix})) << "names exactly as built";

  // A name the registry refuses (longer than a value name may be).
  r = updater::setRights(std::string(20000, 'a'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("Set appexe reg value err: ", 0), 0u) << r.error().message();

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLayers, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  RegDeleteValueW(key, wide(updater).c_str());
  RegDeleteValueW(key, wide(fendrolix).c_str());
  RegCloseKey(key);
  if (!existedBefore) deleteLayersKey();
}

}  // namespace
