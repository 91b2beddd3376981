// Authenticode signatures of executable files.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform::signature {

// Who signed a file: the encoded (DER) subject and issuer names of the signing certificate.
// Names rather than the certificate itself, so that a renewed certificate (new key, serial and
// validity from the same authority for the same subject) stays the same signer; the issuer
// too, so that another authority's certificate for a look-alike subject does not. Encoded
// bytes rather than display text, so that no two different names compare equal.
struct Signer {
  std::string subject;
  std::string issuer;
  bool operator==(const Signer&) const = default;
};

struct Failure {
  enum Kind { Missing, Invalid } kind;
  std::string detail;  // may be empty
};

// Checks the file's signature by the system's policy for signed executables (unaltered since
// signing, chain to a trusted root, code-signing certificate) and names its signer.
// Revocation is not checked: nothing here waits for the network.
std::expected<Signer, Failure> verifyFile(std::string_view path);

}  // namespace platform::signature
