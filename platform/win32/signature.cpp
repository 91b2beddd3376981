/*
 * Asks Windows whether a file's signature holds and, if it does, returns the signing certificate's
 * encoded subject and issuer. The wintrust functions are looked up at run time, once, on the first
 * check; if one is missing, each check ends as Invalid. A check is a pair of calls on the same
 * data block: the first verifies and leaves state open, the second closes it, and the signer has
 * to be read in between.
 */
#include "platform/win32/signature.h"

#include <cstdio>

#include "platform/win32/sysdll.h"
#include "platform/win32/win.h"
// After win.h: these need its definitions.
#include <softpub.h>
#include <wintrust.h>

namespace platform::signature {

namespace {

using win32::systemProc;

struct WinTrust {
  decltype(&WinVerifyTrust) verify = systemProc<decltype(&WinVerifyTrust)>(L"wintrust.dll", "WinVerifyTrust");
  decltype(&WTHelperProvDataFromStateData) provData =
      systemProc<decltype(&WTHelperProvDataFromStateData)>(L"wintrust.dll", "WTHelperProvDataFromStateData");
  decltype(&WTHelperGetProvSignerFromChain) signer = systemProc<decltype(&WTHelperGetProvSignerFromChain)>(
      L"wintrust.dll", "WTHelperGetProvSignerFromChain");
  decltype(&WTHelperGetProvCertFromChain) cert =
      systemProc<decltype(&WTHelperGetProvCertFromChain)>(L"wintrust.dll", "WTHelperGetProvCertFromChain");
  bool loaded() const { return verify && provData && signer && cert; }
};

// These statuses become Failure::Missing, with no detail, instead of Invalid: the file has no
// signature, or its form is not one that a signature provider knows.
bool meansUnsigned(LONG status) {
  return status == static_cast<LONG>(TRUST_E_NOSIGNATURE) ||
         status == static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
         status == static_cast<LONG>(TRUST_E_PROVIDER_UNKNOWN);
}

// Our words for the usual refusals; the system's message for the rest (Wine has none for these).
std::string describe(LONG status) {
  switch (static_cast<HRESULT>(status)) {
    case TRUST_E_BAD_DIGEST: return "the file was altered after it was signed";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING: return "its certificate does not lead to a trusted root";
    case CERT_E_EXPIRED: return "its certificate has expired";
    case CERT_E_WRONG_USAGE: return "its certificate is not meant for code signing";
    case TRUST_E_EXPLICIT_DISTRUST: return "its certificate is explicitly distrusted";
    default: break;
  }
  // "0x", eight digits and the terminator take 11 of the 16 characters, as a Windows LONG has 32
  // bits.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  return win32::systemMessage(static_cast<DWORD>(status)) + " (" + code + ")";
}

std::string blob(const CERT_NAME_BLOB& name) {
  return std::string(reinterpret_cast<const char*>(name.pbData), name.cbData);
}

}  // namespace

std::expected<Signer, Failure> verifyFile(std::string_view path) {
  static const WinTrust api;
  if (!api.loaded()) return std::unexpected(Failure{Failure::Invalid, "wintrust.dll cannot be used"});

  const std::wstring file = win32::apiPath(path);
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof fileInfo;
  // Only a pointer is stored, so `file` has to outlive both verify calls.
  fileInfo.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  // An unattended pass must not wait for a revocation server: no revocation check, and no URL
  // fetched beyond the local cache.
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  HWND noUser = static_cast<HWND>(INVALID_HANDLE_VALUE);

  const LONG status = api.verify(noUser, &action, &data);
  // A lambda, so that each early return still passes through the closing call below. The provider
  // data and certificate belong to the open state; blob() copies the names out before that state
  // goes.
  auto result = [&]() -> std::expected<Signer, Failure> {
    if (meansUnsigned(status)) return std::unexpected(Failure{Failure::Missing, ""});
    if (status != ERROR_SUCCESS) return std::unexpected(Failure{Failure::Invalid, describe(status)});
    CRYPT_PROVIDER_DATA* prov = api.provData(data.hWVTStateData);
    // Signer 0 is the first signer itself, not a countersigner (the FALSE), and certificate 0 of
    // its chain is the signer's own, not an authority's.
    CRYPT_PROVIDER_SGNR* signer = prov ? api.signer(prov, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* cert = signer ? api.cert(signer, 0) : nullptr;
    if (cert == nullptr || cert->pCert == nullptr || cert->pCert->pCertInfo == nullptr) {
      return std::unexpected(Failure{Failure::Invalid, "the signer's certificate cannot be read"});
    }
    const CERT_INFO& info = *cert->pCert->pCertInfo;
    return Signer{blob(info.Subject), blob(info.Issuer)};
  }();
  // The state is closed whatever the verdict was; without this call it would leak on each check.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  api.verify(noUser, &action, &data);
  return result;
}

}  // namespace platform::signature
