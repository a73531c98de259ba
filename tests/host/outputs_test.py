#!/usr/bin/env python3
"""The --prometheus file against a hostile folder and device targets: real
ulmora processes over a copy of the fixture installation (tests/fixtures/cli),
throwaway users created for the test, a private mount namespace with a tmpfs
/dev of its own (the real /dev is never touched), and a real
prometheus-node-exporter reading what docs/fleet.md sets up. Linux only; the
cases need root and skip with a message otherwise.

Usage: outputs_test.py --root DIR --library FILE [--exe NAME]
"""
import argparse
import glob
import grp
import json
import os
import pwd
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

ARGS = None
SECRET = b"the victim's own file: must never be overwritten\n"


def need_root(case):
    if os.geteuid() != 0:
        case.skipTest("needs root: creates users and mount namespaces")


def install_copy(destination):
    """A copy of the fixture installation that any user can run: the tree
    0755, and the library beside it (the build tree may be private)."""
    target = os.path.join(destination, "ulmora")
    shutil.copytree(ARGS.root, target, symlinks=True)
    library = os.path.join(destination, "lib")
    os.mkdir(library)
    for path in glob.glob(os.path.join(os.path.dirname(ARGS.library), "libUlmoraApi.so*")):
        shutil.copy(path, os.path.join(library, os.path.basename(path)))
    for folder, _, _ in os.walk(destination):
        os.chmod(folder, 0o755)
    return os.path.join(target, ARGS.exe), library


class Users:
    """A group and two members, made for one test class and removed after it."""

    def __init__(self):
        tag = str(os.getpid())
        self.group = "ulmg" + tag
        self.victim = "ulmv" + tag
        self.attacker = "ulma" + tag
        subprocess.run(["groupadd", "--system", self.group], check=True)
        for user in (self.victim, self.attacker):
            subprocess.run(["useradd", "--system", "--no-create-home", "--gid", self.group,
                            "--shell", "/usr/sbin/nologin", user], check=True)
        self.gid = grp.getgrnam(self.group).gr_gid

    def remove(self):
        for user in (self.victim, self.attacker):
            subprocess.run(["userdel", user], check=False)
        subprocess.run(["groupdel", self.group], check=False)

    def uid(self, user):
        return pwd.getpwnam(user).pw_uid

    def become(self, user):
        uid, gid = self.uid(user), self.gid

        def drop():
            os.umask(0o022)
            os.setgroups([gid])
            os.setgid(gid)
            os.setuid(uid)
        return drop

    def run(self, user, command, **kwargs):
        return subprocess.run(command, preexec_fn=self.become(user), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120, **kwargs)


class UsersCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.users = None
        if os.geteuid() != 0:
            return
        cls.work = tempfile.mkdtemp(prefix="ulmora-outputs-")
        os.chmod(cls.work, 0o755)
        cls.exe, cls.library = install_copy(cls.work)
        cls.users = Users()
        cls.home = os.path.join(cls.work, "home")
        os.mkdir(cls.home, 0o700)
        os.chown(cls.home, cls.users.uid(cls.users.victim), cls.users.gid)

    @classmethod
    def tearDownClass(cls):
        if cls.users is not None:
            cls.users.remove()
            shutil.rmtree(cls.work, True)

    def setUp(self):
        need_root(self)
        self.folder = tempfile.mkdtemp(prefix="textfile-", dir=self.work)
        os.chmod(self.folder, 0o755)
        self.addCleanup(shutil.rmtree, self.folder, True)

    def environment(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                "XDG_CONFIG_HOME": self.home, "LD_LIBRARY_PATH": self.library}

    def victim_run(self, target):
        return self.users.run(self.users.victim, [self.exe, "run", "--json", "--prometheus", target],
                              env=self.environment())

    def assert_written_by_victim(self, result, target):
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        json.loads(result.stdout)
        status = os.lstat(target)
        self.assertTrue(stat.S_ISREG(status.st_mode))
        self.assertEqual(status.st_uid, self.users.uid(self.users.victim))
        self.assertEqual(stat.S_IMODE(status.st_mode) & 0o022, 0)
        self.assertEqual(stat.S_IMODE(status.st_mode) & 0o444, 0o444)  # the collector reads it
        with open(target, encoding="utf-8") as handle:
            self.assertIn("\nulmora_answer 0\n", handle.read())


class HostileFolder(UsersCase):
    """A folder that a group can write: another member must not be able to
    turn the victim's run against the victim's other files."""

    def test_a_planted_link_does_not_redirect_the_write(self):
        os.chown(self.folder, 0, self.users.gid)
        os.chmod(self.folder, 0o2775)  # group-writable, no sticky bit
        secret = os.path.join(self.home, "secret")
        with open(secret, "wb") as handle:
            handle.write(SECRET)
        os.chown(secret, self.users.uid(self.users.victim), self.users.gid)
        os.chmod(secret, 0o600)
        target = os.path.join(self.folder, "ulmora.prom")
        # The victim's run waits until the attacker has planted a link at the
        # name a temporary file from the PID would have (the PID stays the same
        # through exec), and a link at the target's own name: that link is
        # replaced, never written through.
        victim = subprocess.Popen(
            ["sh", "-c", 'read go; exec "$0" run --json --prometheus "$1"', self.exe, target],
            preexec_fn=self.users.become(self.users.victim), env=self.environment(),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        planted = [os.path.join(self.folder, ".ulmora.prom.tmp.%d" % victim.pid)]
        for link in planted + [target]:
            made = self.users.run(self.users.attacker, ["ln", "-s", secret, link])
            self.assertEqual(made.returncode, 0, made.stderr.decode())
        out, err = victim.communicate(b"go\n", timeout=120)
        with open(secret, "rb") as handle:
            self.assertEqual(handle.read(), SECRET)
        result = subprocess.CompletedProcess(victim.args, victim.returncode, out, err)
        self.assert_written_by_victim(result, target)
        # Only the target and the attacker's own link: no temporary stays.
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(["ulmora.prom"] + [os.path.basename(p) for p in planted]))

    def test_the_sticky_group_folder_of_the_fleet_guide(self):
        os.chown(self.folder, 0, self.users.gid)
        os.chmod(self.folder, 0o1775)  # docs/fleet.md: chmod 1775
        target = os.path.join(self.folder, "ulmora.prom")
        self.assert_written_by_victim(self.victim_run(target), target)
        with open(target, "rb") as handle:
            written = handle.read()
        own = os.path.join(self.folder, "attacker.prom")
        self.assertEqual(self.users.run(self.users.attacker, ["touch", own]).returncode, 0)
        for command in (["rm", "-f", target], ["mv", "-f", own, target],
                        ["ln", "-sfn", "/etc/passwd", target]):
            with self.subTest(command=command[0]):
                tried = self.users.run(self.users.attacker, command)
                self.assertNotEqual(tried.returncode, 0, "the group member could " + command[0])
                with open(target, "rb") as handle:
                    self.assertEqual(handle.read(), written)
        # The owner still replaces its own file.
        self.assert_written_by_victim(self.victim_run(target), target)


class FolderOfItsOwn(UsersCase):
    """docs/fleet.md: the file in a folder only its user writes, a link to it
    in the collector's folder, and node_exporter serving it through the link."""

    def test_node_exporter_serves_the_file_through_the_link(self):
        private = os.path.join(self.folder, "textfile")
        collector = os.path.join(self.folder, "node-exporter")
        os.mkdir(private, 0o755)
        os.chown(private, self.users.uid(self.users.victim), self.users.gid)
        os.mkdir(collector, 0o755)
        target = os.path.join(private, "ulmora.prom")
        os.symlink(target, os.path.join(collector, "ulmora.prom"))

        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        exporter = subprocess.Popen(
            ["prometheus-node-exporter", "--web.listen-address=127.0.0.1:%d" % port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + collector],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def scrape():
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                try:
                    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port,
                                                timeout=5) as response:
                        return response.read().decode("utf-8")
                except OSError:
                    time.sleep(0.2)
            self.fail("node_exporter did not answer")
        try:
            # As the guide says: until the first run the link leads nowhere.
            self.assertRegex(scrape(), r"(?m)^node_textfile_scrape_error 1$")
            self.assert_written_by_victim(self.victim_run(target), target)
            body = scrape()
            self.assertRegex(body, r"(?m)^node_textfile_scrape_error 0$")
            self.assertRegex(body, r"(?m)^ulmora_answer 0$")
        finally:
            exporter.terminate()
            try:
                exporter.wait(timeout=10)
            except subprocess.TimeoutExpired:
                exporter.kill()
                exporter.wait(timeout=10)
        # No one else can write either folder.
        for folder in (private, collector):
            tried = self.users.run(self.users.attacker, ["touch", os.path.join(folder, "x.prom")])
            self.assertNotEqual(tried.returncode, 0)


class DeviceTargets(unittest.TestCase):
    """As root, a device given as the target is refused and stays a device.
    Each case runs in a private mount namespace over a tmpfs /dev of its own."""

    SCRIPT = r'''
set -e
mount --make-rprivate /
mount -t tmpfs -o mode=0755 ulmora-test-dev /dev
mknod -m 0666 /dev/null c 1 3
mknod -m 0666 /dev/full c 1 7
mknod -m 0666 /dev/zero c 1 5
mknod -m 0666 /dev/urandom c 1 9
set +e
"$0" run --json --prometheus "$1" > "$2/out" 2> "$2/err"
echo $? > "$2/status"
stat -c %F /dev/null /dev/full > "$2/kinds"
ls -A /dev > "$2/dev"
'''

    def setUp(self):
        need_root(self)
        if shutil.which("unshare") is None:
            self.skipTest("needs util-linux's unshare")
        probe = subprocess.run(["unshare", "-m", "true"], stderr=subprocess.PIPE)
        if probe.returncode != 0:
            self.skipTest("cannot make a mount namespace here: " + probe.stderr.decode().strip())
        self.work = tempfile.mkdtemp(prefix="ulmora-devices-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.exe, self.library = install_copy(self.work)

    def test_a_device_is_refused_and_left_a_device(self):
        for device in ("/dev/null", "/dev/full"):
            with self.subTest(device=device):
                results = tempfile.mkdtemp(dir=self.work)
                environment = dict(os.environ, LD_LIBRARY_PATH=self.library,
                                   HOME=results, XDG_CONFIG_HOME=results)
                subprocess.run(["unshare", "-m", "sh", "-c", self.SCRIPT, self.exe, device, results],
                               check=True, env=environment, timeout=120)

                def read(name):
                    with open(os.path.join(results, name), encoding="utf-8") as handle:
                        return handle.read()
                self.assertEqual(read("status").strip(), "74", read("err"))
                self.assertIn("ulmora: cannot write the Prometheus file: " + device +
                              " is not a regular file (a character device)", read("err"))
                self.assertEqual(json.loads(read("out"))["schema"], "ulmora.report/1")
                self.assertEqual(read("kinds"), "character special file\ncharacter special file\n")
                self.assertEqual(sorted(read("dev").split()), ["full", "null", "urandom", "zero"])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--exe", default="ulmora")
    ARGS, rest = parser.parse_known_args()
    suite = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
