"""The platform's stand-in where the subjects find it: www.korvena.tech,
served over HTTPS with a certificate from a CA made for the run, resolved and
trusted only inside a network namespace of the subjects' own (its /etc/hosts
and /etc/ssl, bind-mounted by `ip netns exec`), so that the program runs
unchanged and gains no proxy or certificate setting. Shared by the platform
and long-session benchmarks; needs root."""

import contextlib
import os
import shutil
import subprocess
import sys

import session  # bench/startup, on the path of every benchmark that uses this

HOST = "www.korvena.tech"
INICIO = f"https://{HOST}/pos-login"
SERVER_NS, CLIENT_NS = "korvena-bench-platform", "korvena-bench-subjects"
SERVER_IP, CLIENT_IP = "10.77.0.1", "10.77.0.2"


def sh(*command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def make_certificates(folder):
    """A CA made for this run and a certificate for the platform's host signed by it."""
    ca_key, ca, key, request, cert = (os.path.join(folder, n) for n in
                                      ("ca.key", "ca.pem", "leaf.key", "leaf.csr", "leaf.pem"))
    quiet = {"capture_output": True}
    sh("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-days", "2", "-subj", "/CN=KORVENA benchmark CA", "-keyout", ca_key, "-out", ca,
       "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign", **quiet)
    sh("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-subj", f"/CN={HOST}", "-keyout", key, "-out", request, **quiet)
    extensions = os.path.join(folder, "leaf.ext")
    with open(extensions, "w") as f:
        f.write(f"subjectAltName=DNS:{HOST}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    sh("openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
       "-days", "2", "-extfile", extensions, "-out", cert, **quiet)
    return ca, cert, key


@contextlib.contextmanager
def namespaces(ca):
    """The two namespaces, and the subjects' view of /etc: the platform's name
    and the run's CA, bind-mounted by `ip netns exec` over /etc/hosts and
    /etc/ssl for the subjects only."""
    etc = f"/etc/netns/{CLIENT_NS}"
    for name in (SERVER_NS, CLIENT_NS):
        subprocess.run(["ip", "netns", "del", name], capture_output=True)  # left by a killed run
        sh("ip", "netns", "add", name)
    shutil.rmtree(etc, ignore_errors=True)
    try:
        os.makedirs(etc)
        with open("/etc/hosts") as f:
            hosts = f.read()
        with open(f"{etc}/hosts", "w") as f:
            f.write(hosts + f"\n{SERVER_IP} {HOST}\n")
        shutil.copytree("/etc/ssl", f"{etc}/ssl", symlinks=True)
        bundle = f"{etc}/ssl/certs/ca-certificates.crt"
        with open(ca) as source, open(bundle, "a") as f:
            f.write(source.read())
        yield
    finally:
        for name in (SERVER_NS, CLIENT_NS):
            subprocess.run(["ip", "netns", "del", name], capture_output=True)
        shutil.rmtree(etc, ignore_errors=True)


def server_on_loopback():
    """Gives the subjects' namespace the stand-in's address on its own
    loopback, for a benchmark that needs no link between the two."""
    sh("ip", "-n", CLIENT_NS, "link", "set", "lo", "up")
    sh("ip", "-n", CLIENT_NS, "addr", "add", f"{SERVER_IP}/32", "dev", "lo")


@contextlib.contextmanager
def stand_in(script, namespace, *arguments):
    """A stand-in server script started in `namespace` (its standard input
    and output piped to the caller), once it has printed "ready"."""
    server = subprocess.Popen(["ip", "netns", "exec", namespace, sys.executable, script, *arguments],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        if server.stdout.readline().strip() != "ready":
            raise RuntimeError("the platform's stand-in did not start")
        yield server
    finally:
        server.terminate()
        server.wait()


@contextlib.contextmanager
def session_bus():
    """A session bus for the run, as every desktop session has, started in the
    subjects' namespace (its socket may be an abstract one, seen there only).
    Without one each subject would start a bus of its own through X11
    autolaunch on its way to the page, at a cost that depends on how many
    D-Bus calls it makes first. The accessibility bus that the first subject
    asks it for serves the rest, as on a desktop."""
    daemon = subprocess.Popen(["ip", "netns", "exec", CLIENT_NS, "dbus-daemon", "--session", "--nofork",
                               "--print-address=1"], stdout=subprocess.PIPE, text=True)
    try:
        address = daemon.stdout.readline().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        yield address
    finally:
        daemon.terminate()
        daemon.wait()


@contextlib.contextmanager
def home(display, extra):
    """session.fresh_home, with the home folder named beside its environment."""
    with session.fresh_home(display, extra) as env:
        yield env["HOME"], env


def trust_in_nss(home, ca):
    """Chromium trusts the certificates of the user's NSS store, in the run's home."""
    store = os.path.join(home, ".pki", "nssdb")
    os.makedirs(store)
    sh("certutil", "-N", "-d", f"sql:{store}", "--empty-password")
    sh("certutil", "-A", "-d", f"sql:{store}", "-n", "KORVENA benchmark CA", "-t", "C,,", "-i", ca)
