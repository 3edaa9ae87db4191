"""What the release tests share: scripts/package.sh run in a clean
environment, a throw-away code-signing certificate, and osslsigncode's
checks of a signed file."""
from __future__ import annotations

import os
import struct
import subprocess
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
PACKAGE = REPO / "scripts" / "package.sh"
SIGNING_VARIABLES = ("LANDU_SIGN_PKCS12", "LANDU_SIGN_PASSWORD_FILE", "LANDU_SIGN_CERT",
                     "LANDU_SIGN_KEY", "LANDU_SIGN_TIMESTAMP_URL")


def clean_environment(**extra):
    """This process's environment without any certificate, build date, profile
    or proxy of the caller's, plus `extra`. The tests build the tree as it
    is, committed or not (LANDU_ALLOW_MODIFIED)."""
    env = {k: v for k, v in os.environ.items()
           if k not in SIGNING_VARIABLES + ("SOURCE_DATE_EPOCH", "LANDU_PROFILE", "LANDU_CMAKE_ARGS",
                                            "LANDU_VERSION", "LANDU_SOURCE_COMMIT")
           and not k.lower().endswith("_proxy")}
    env["LANDU_ALLOW_MODIFIED"] = "1"
    env.update({k: str(v) for k, v in extra.items()})
    return env


def package(package_dir, repo=REPO, check=True, **env):
    """Runs scripts/package.sh of `repo` into `package_dir`; its output as text."""
    run = subprocess.run(["bash", str(Path(repo) / "scripts" / "package.sh")],
                         env=clean_environment(LANDU_PACKAGE_DIR=package_dir, **env),
                         stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if check:
        assert run.returncode == 0, run.stdout + run.stderr
    return run


@dataclass(frozen=True)
class Certificate:
    """The files tests/release/make-test-certificate.sh makes."""
    folder: Path

    @property
    def ca(self):
        return self.folder / "ca.pem"

    @property
    def password(self):
        return self.folder / "password"

    def pkcs12(self):
        return {"LANDU_SIGN_PKCS12": self.folder / "signer.p12", "LANDU_SIGN_PASSWORD_FILE": self.password}

    def pem_pair(self):
        return {"LANDU_SIGN_CERT": self.folder / "signer.pem", "LANDU_SIGN_KEY": self.folder / "signer.key",
                "LANDU_SIGN_PASSWORD_FILE": self.password}

    def pem_pair_plain_key(self):
        return {"LANDU_SIGN_CERT": self.folder / "signer.pem", "LANDU_SIGN_KEY": self.folder / "signer-plain.key"}


def make_certificate(folder) -> Certificate:
    """A throw-away certificate authority, a code-signing certificate it
    issued (PKCS#12 and PEM) and a time-stamp authority's certificate, in
    `folder` (tests/release/make-test-certificate.sh)."""
    subprocess.run(["bash", str(REPO / "tests" / "release" / "make-test-certificate.sh"), str(folder)],
                   check=True, capture_output=True)
    return Certificate(Path(folder))


def verify(path, ca, *options):
    """osslsigncode's verification of `path`'s signature against `ca` alone."""
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca), *options, "-in", str(path)],
                          capture_output=True, text=True, errors="replace", stdin=subprocess.DEVNULL)


def without_signature(path, scratch) -> bytes:
    """The bytes of `path` once osslsigncode has removed its signature."""
    out = Path(scratch) / f"unsigned-{Path(path).name}"
    out.unlink(missing_ok=True)
    subprocess.run(["osslsigncode", "remove-signature", "-in", str(path), "-out", str(out)],
                   check=True, capture_output=True)
    return out.read_bytes()


def certificate_table(path) -> tuple[int, int]:
    """The PE header's certificate table entry (file offset, size): (0, 0)
    for a file nobody signed."""
    data = Path(path).read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<II", data, pe + 24 + 96 + 4 * 8)


def pe_time_stamp(path) -> int:
    data = Path(path).read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 8)[0]
