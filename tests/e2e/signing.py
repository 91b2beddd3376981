"""Code signing for the tests: a throw-away certificate authority and code-signing certificates,
generated with openssl when a test needs them, and Authenticode signatures made with osslsigncode.
No key ever leaves the folder handed in.

Signers:
  first          the release signer: the programs under test carry its signature
  second         another subject, issued by the same authority
  first_renewed  a new key and certificate with the same subject from the same authority, as a
                 renewal gives
  first_elsewhere  the same subject as "first", issued by another authority of its own
"""

import os
import shutil
import subprocess

SIGNERS = ("first", "second", "first_renewed", "first_elsewhere")

_SIGNER_EXT = """\
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""

_CA_EXT = """\
[req]
distinguished_name = dn
x509_extensions = ca
prompt = no
[dn]
CN = placeholder
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
"""


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class Signing:
    """The authorities and signers, made in `folder` (which must exist)."""

    def __init__(self, folder):
        self.folder = folder
        with open(os.path.join(folder, "ca.cnf"), "w") as f:
            f.write(_CA_EXT)
        with open(os.path.join(folder, "signer.ext"), "w") as f:
            f.write(_SIGNER_EXT)
        self._authority("ca", "/O=Test Signing/CN=Test Code Signing CA")
        self._authority("ca_other", "/O=Other Signing/CN=Other Code Signing CA")
        subject_first = "/O=Test Publisher/CN=Test Publisher One"
        self._signer("first", subject_first, "ca")
        self._signer("second", "/O=Test Publisher/CN=Test Publisher Two", "ca")
        self._signer("first_renewed", subject_first, "ca")
        self._signer("first_elsewhere", subject_first, "ca_other")

    def _path(self, name):
        return os.path.join(self.folder, name)

    def _authority(self, name, subject):
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "30",
                 "-config", "ca.cnf", "-subj", subject, "-keyout", f"{name}.key", "-out", f"{name}.pem",
                 cwd=self.folder)

    def _signer(self, name, subject, authority):
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-subj", subject,
                 "-keyout", f"{name}.key", "-out", f"{name}.csr", cwd=self.folder)
        _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{authority}.pem", "-CAkey", f"{authority}.key",
                 "-CAcreateserial", "-days", "30", "-sha256", "-extfile", "signer.ext", "-out", f"{name}.crt",
                 cwd=self.folder)
        # The signature carries the whole chain, so the verifier can build it.
        with open(self._path(f"{name}.chain.pem"), "wb") as out:
            for part in (f"{name}.crt", f"{authority}.pem"):
                with open(self._path(part), "rb") as f:
                    out.write(f.read())

    def sign(self, exe, signer="first", out=None):
        """Signs `exe` in place (or into `out`) with the named signer's certificate."""
        if signer not in SIGNERS:
            raise ValueError(f"unknown signer {signer!r}")
        target = out or exe
        tmp = target + ".signing"
        subprocess.run(["osslsigncode", "sign", "-certs", self._path(f"{signer}.chain.pem"),
                        "-key", self._path(f"{signer}.key"), "-h", "sha256", "-in", exe, "-out", tmp],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.replace(tmp, target)
        return target

    def signed_copy(self, exe, dst, signer="first"):
        """A signed copy of `exe` at `dst`; `signer=None` gives an unsigned copy."""
        if signer is None:
            shutil.copyfile(exe, dst)
            return dst
        return self.sign(exe, signer, out=dst)
