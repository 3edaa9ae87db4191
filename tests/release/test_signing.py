"""scripts/package.sh with an operator's certificate (a throw-away one here):
landu.exe and the installer carry Authenticode signatures with SHA-256
digests that verify against that certificate's authority, removing the
client's signature gives back the unsigned build's bytes, and neither the
password nor the key is printed or kept in the build. Without a certificate
nothing is signed and the build says so in one line. (The uninstaller's
signature is checked where it is written, by the installer under Wine:
tests/e2e/test_installer.py.)"""
import hashlib
import http.server
import re
import shutil
import subprocess
import threading

import pytest

from signing import (REPO, certificate_table, clean_environment, make_certificate, package, verify,
                     without_signature)

RELEASE_EXE = REPO / "build" / "release" / "win32" / "landu.exe"
SYSTEM_AUTHORITIES = "/etc/ssl/certs/ca-certificates.crt"
UNSIGNED_LINE = "package: unsigned (no certificate: LANDU_SIGN_PKCS12 or LANDU_SIGN_CERT with LANDU_SIGN_KEY)"


def product():
    text = (REPO / "cmake" / "Product.cmake").read_text(encoding="utf-8")
    return dict(re.findall(r'set\((LANDU_\w+) "([^"]*)"\)', text))


def setup_name():
    version = re.search(r"project\(landu VERSION (\S+)", (REPO / "CMakeLists.txt").read_text()).group(1)
    return f"landu-setup-{version}.exe"


def said_about_signing(run):
    return [line for line in run.stdout.splitlines() if re.match(r"package: (un)?sign", line)]


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    return make_certificate(tmp_path_factory.mktemp("certificate"))


@pytest.fixture(scope="module", params=["pkcs12", "pem_pair", "pem_pair_plain_key"])
def signed(request, certificate, tmp_path_factory):
    """A package signed with the certificate given as PKCS#12 or as a PEM
    pair, its key encrypted or not."""
    out = tmp_path_factory.mktemp(f"signed-{request.param}")
    env = getattr(certificate, request.param)()
    return out, package(out, **env), env


def test_without_a_certificate_nothing_is_signed_and_one_line_says_so(tmp_path):
    run = package(tmp_path)
    assert said_about_signing(run) == [UNSIGNED_LINE]
    for name in ("landu.exe", setup_name()):
        assert certificate_table(tmp_path / name) == (0, 0), name
    assert (tmp_path / "landu.exe").read_bytes() == RELEASE_EXE.read_bytes()


def test_the_client_and_the_installer_carry_verified_signatures(signed, certificate, tmp_path):
    out, run, env = signed
    names = product()
    assert said_about_signing(run) == [
        f"package: signing with {env.get('LANDU_SIGN_PKCS12') or env['LANDU_SIGN_CERT']}"]
    for name, description in (("landu.exe", names["LANDU_CLIENT_DESCRIPTION"]),
                              (setup_name(), names["LANDU_SETUP_DESCRIPTION"])):
        result = verify(out / name, certificate.ca)
        assert result.returncode == 0, result.stdout + result.stderr
        assert "Message digest algorithm  : SHA256" in result.stdout
        assert f"Text description: {description}" in result.stdout
        assert "Timestamp is not available" in result.stdout  # no server was asked
        # Only the certificate's own authority vouches for it.
        assert verify(out / name, SYSTEM_AUTHORITIES).returncode != 0, name
    # The signature is all that was added: without it, the unsigned build.
    assert without_signature(out / "landu.exe", tmp_path) == RELEASE_EXE.read_bytes()
    # The checksums are those of the signed files, as shipped.
    subprocess.run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=out, check=True)


def test_neither_the_password_nor_the_key_is_printed_or_kept(signed, certificate):
    out, run, _ = signed
    password = certificate.password.read_text().strip()
    assert password not in run.stdout + run.stderr
    # No copy of a signing file, nor the password, in the build tree or beside
    # the installer.
    secrets = [password.encode()] + [
        (certificate.folder / name).read_bytes()[200:264]
        for name in ("signer.p12", "signer.key", "signer-plain.key")]
    for folder in (REPO / "build" / "release", out):
        for path in folder.rglob("*"):
            if path.is_file() and not path.is_symlink():
                data = path.read_bytes()
                assert not [s for s in secrets if s in data], path


def test_a_certificate_that_cannot_sign_stops_the_build_and_leaves_nothing(certificate, tmp_path):
    wrong = tmp_path / "wrong-password"
    wrong.write_text("not-the-password-41\n")
    inside = REPO / "build" / "signer-inside.p12"
    inside.parent.mkdir(exist_ok=True)
    inside.write_bytes((certificate.folder / "signer.p12").read_bytes())
    p12, pem, key = (certificate.folder / n for n in ("signer.p12", "signer.pem", "signer.key"))
    cases = [
        ({"LANDU_SIGN_PKCS12": p12}, "LANDU_SIGN_PKCS12 needs LANDU_SIGN_PASSWORD_FILE"),
        ({"LANDU_SIGN_CERT": pem}, "LANDU_SIGN_CERT and LANDU_SIGN_KEY go together"),
        ({"LANDU_SIGN_PKCS12": p12, "LANDU_SIGN_KEY": key, "LANDU_SIGN_PASSWORD_FILE": certificate.password},
         "give either LANDU_SIGN_PKCS12 or LANDU_SIGN_CERT and LANDU_SIGN_KEY, not both"),
        ({"LANDU_SIGN_PKCS12": tmp_path / "missing.p12", "LANDU_SIGN_PASSWORD_FILE": certificate.password},
         "LANDU_SIGN_PKCS12: no readable file"),
        ({"LANDU_SIGN_PKCS12": inside, "LANDU_SIGN_PASSWORD_FILE": certificate.password},
         "LANDU_SIGN_PKCS12: keep the signing files outside the repository"),
        # Found only when osslsigncode opens the file, after the build.
        ({"LANDU_SIGN_PKCS12": p12, "LANDU_SIGN_PASSWORD_FILE": wrong}, "could not be signed"),
        ({"LANDU_SIGN_CERT": pem, "LANDU_SIGN_KEY": key, "LANDU_SIGN_PASSWORD_FILE": wrong},
         "could not be signed"),
    ]
    try:
        for env, message in cases:
            out = tmp_path / f"case{cases.index((env, message))}"
            run = package(out, check=False, **env)
            assert run.returncode != 0, env
            assert message in run.stderr, (env, run.stderr)
            left = sorted(p.name for p in out.glob("*")) if out.exists() else []
            assert not [n for n in left if n.endswith(".exe") or n == "SHA256SUMS"], (env, left)
            for secret in (certificate.password.read_text().strip(), "not-the-password-41"):
                assert secret not in run.stdout + run.stderr
    finally:
        inside.unlink()


class TimeStampAuthority(http.server.BaseHTTPRequestHandler):
    """An RFC 3161 time-stamp server on loopback, answering with
    `openssl ts -reply` and the throw-away authority's certificate."""
    requests = []
    folder = None

    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        type(self).requests.append((self.path, self.headers["Content-Type"]))
        index = len(type(self).requests)
        (self.folder / f"q{index}.tsq").write_bytes(query)
        subprocess.run(["openssl", "ts", "-reply", "-config", str(self.folder / "tsa.cnf"),
                        "-queryfile", str(self.folder / f"q{index}.tsq"), "-out", str(self.folder / f"r{index}.tsr")],
                       check=True, capture_output=True)
        reply = (self.folder / f"r{index}.tsr").read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def test_a_time_stamp_server_is_asked_only_when_named(certificate, tmp_path):
    folder = tmp_path / "tsa"
    folder.mkdir()
    (folder / "serial").write_text("01\n")
    (folder / "tsa.cnf").write_text(f"""
[ tsa ]
default_tsa = landu_test
[ landu_test ]
serial = {folder}/serial
signer_cert = {certificate.folder}/tsa.pem
signer_key = {certificate.folder}/tsa.key
certs = {certificate.ca}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
""")
    TimeStampAuthority.folder = folder
    TimeStampAuthority.requests = []
    server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampAuthority)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        url = f"http://127.0.0.1:{server.server_port}/tsa"
        out = tmp_path / "package"
        run = package(out, LANDU_SIGN_TIMESTAMP_URL=url, **certificate.pkcs12())
    finally:
        server.shutdown()
    assert f", time-stamped by {url}" in run.stdout
    # landu.exe, the uninstaller and the installer, each once.
    assert TimeStampAuthority.requests == [("/tsa", "application/timestamp-query")] * 3
    for name in ("landu.exe", setup_name()):
        result = verify(out / name, certificate.ca, "-TSA-CAfile", str(certificate.ca))
        assert result.returncode == 0, result.stdout + result.stderr
        assert "Timestamp is not available" not in result.stdout
        assert "Timestamp Server Signature verification: ok" in result.stdout, result.stdout


def check_release(folder, **env):
    return subprocess.run(["bash", str(REPO / "scripts" / "check-release.sh"), str(folder)],
                          env=clean_environment(**env), stdin=subprocess.DEVNULL, capture_output=True, text=True)


def rewrite_sums(folder, setup=None):
    sums = "".join(f"{hashlib.sha256((folder / n).read_bytes()).hexdigest()}  {n}\n"
                   for n in (setup or setup_name(), "landu.exe", "THIRD-PARTY-NOTICES.txt"))
    (folder / "SHA256SUMS").write_text(sums)


def change_a_byte(path, at=-4096):
    data = bytearray(path.read_bytes())
    data[at] ^= 1
    path.write_bytes(bytes(data))


def test_anyone_can_check_a_release_against_these_sources(certificate, tmp_path):
    signed, unsigned = tmp_path / "signed", tmp_path / "unsigned"
    package(signed, **certificate.pkcs12())
    package(unsigned)
    assert sorted(p.name for p in (signed / "signatures").iterdir()) == [
        "client.pem", "setup.pem", "uninstaller.pem"]

    def changed_installer(folder):
        change_a_byte(folder / setup_name())
        rewrite_sums(folder)

    def another_uninstaller_signature(folder):
        # A signature, but of other bytes than this uninstaller's.
        shutil.copy(folder / "signatures" / "client.pem", folder / "signatures" / "uninstaller.pem")

    def client_not_its_checksum(folder):
        change_a_byte(folder / "landu.exe", at=100)

    cases = [
        # (release, change, what check-release says, passes)
        (signed, None, "was built from these sources", True),
        (unsigned, None, "was built from these sources", True),
        (signed, changed_installer, f"check-release: {setup_name()}: DIFFERS", False),
        (signed, another_uninstaller_signature, f"{setup_name()}: DIFFERS", False),
        (unsigned, client_not_its_checksum, "do not match their SHA256SUMS", False),
    ]
    for index, (release, change, message, passes) in enumerate(cases):
        published = tmp_path / f"published{index}"
        shutil.copytree(release, published)
        if change:
            change(published)
        run = check_release(published)
        assert (run.returncode == 0) == passes, (index, run.stdout + run.stderr)
        assert message in run.stdout + run.stderr, (index, run.stdout + run.stderr)
        # Only the file that differs is named, and nothing claims other files.
        assert "names other files" not in run.stderr
        if passes:
            assert f"check-release: {setup_name()}: the same bytes" in run.stdout
            assert "check-release: landu.exe: the same bytes" in run.stdout


def test_a_branded_and_version_stamped_release_can_be_checked(tmp_path):
    """A release made with a profile, cmake arguments and LANDU_VERSION is
    rebuilt from what it publishes (release.txt, profile.ini), whatever the
    checker's own environment holds (an exported SOURCE_DATE_EPOCH among it)."""
    profile = tmp_path / "acme.ini"
    profile.write_text("[LOXA]\nAuthHost = auth.acme.example\nWebHost = www.acme.example\nPasswordPrefix = a;c\n")
    release = tmp_path / "release"
    package(release, LANDU_PROFILE=profile, LANDU_VERSION="3.2.1", LANDU_CMAKE_ARGS="-DLANDU_BACKUP_HOST=203.0.113.9")
    assert (release / "landu-setup-3.2.1.exe").is_file()
    run = check_release(release, SOURCE_DATE_EPOCH=1234567890, LANDU_VERSION="9.9.9",
                        LANDU_CMAKE_ARGS="-DLANDU_AUTH_HOST=other.example")
    assert run.returncode == 0, run.stdout + run.stderr
    for name in ("landu-setup-3.2.1.exe", "landu.exe", "THIRD-PARTY-NOTICES.txt"):
        assert f"check-release: {name}: the same bytes" in run.stdout

    # Only the sums changed (a file swapped for another build's): the file is named.
    published = tmp_path / "published"
    shutil.copytree(release, published)
    change_a_byte(published / "THIRD-PARTY-NOTICES.txt", at=-3)
    rewrite_sums(published, "landu-setup-3.2.1.exe")
    run = check_release(published)
    assert run.returncode == 1
    assert "check-release: THIRD-PARTY-NOTICES.txt: DIFFERS" in run.stderr
    assert "check-release: landu.exe: the same bytes" in run.stdout


def test_a_withheld_password_needs_the_operators_profile(tmp_path):
    profile = tmp_path / "acme.ini"
    profile.write_text("AuthHost = auth.acme.example\nFallbackPassword = Zq7$x\n")
    release = tmp_path / "release"
    package(release, LANDU_PROFILE=profile)
    # Without the operator's file: stopped at once, saying what is needed.
    run = check_release(release)
    assert run.returncode == 1
    assert "withholds FallbackPassword: give the operator's profile file as LANDU_PROFILE" in run.stderr
    assert "Zq7$x" not in run.stdout + run.stderr
    # Another password: the published part agrees, the rebuilt bytes do not.
    wrong = tmp_path / "wrong.ini"
    wrong.write_text("AuthHost = auth.acme.example\nFallbackPassword = Zq7$y\n")
    run = check_release(release, LANDU_PROFILE=wrong)
    assert run.returncode == 1 and "check-release: landu.exe: DIFFERS" in run.stderr
    assert "profile.ini: DIFFERS" not in run.stderr
    # Another operator's file: its published form is not the release's either.
    wrong.write_text("AuthHost = auth.other.example\nFallbackPassword = Zq7$x\n")
    run = check_release(release, LANDU_PROFILE=wrong)
    assert run.returncode == 1 and "check-release: profile.ini: DIFFERS" in run.stderr
    run = check_release(release, LANDU_PROFILE=profile)
    assert run.returncode == 0, run.stdout + run.stderr


def test_a_release_of_another_commit_is_not_rebuilt_here(tmp_path):
    release = tmp_path / "release"
    release.mkdir()
    (release / "landu.exe").write_bytes(b"MZ")
    (release / "SHA256SUMS").write_text(f"{hashlib.sha256(b'MZ').hexdigest()}  landu.exe\n")
    (release / "release.txt").write_text("commit 0123456789abcdef0123456789abcdef01234567\nversion 1.0.0\n"
                                         "date 1\nprofile none\ncmake-args none\n")
    run = check_release(release)
    assert run.returncode == 1
    assert "built from commit 0123456789abcdef0123456789abcdef01234567; this checkout is" in run.stderr
    assert "check out 0123456789abcdef0123456789abcdef01234567 first" in run.stderr
