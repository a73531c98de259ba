#!/usr/bin/env python3
"""The settings store under every condition it meets, through the real ulmora
command over the commands fixture (fixture judges Limits and Second): a
table of store conditions x commands (config set, import, reset, show and
run), each case checked by reading the store back; and what run reports, in
every format, when it cannot read the store.

Cases that need another user (a folder the user cannot write, another
user's folder) create a throwaway user and run ulmora as that user; they need
root and are skipped with a message without it, as is the full home, which
mounts a small tmpfs in a private mount namespace (unshare -m).

Usage: settings_store_test.py --root DIR --schema FILE
"""
import argparse
import fcntl
import json
import os
import pwd
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

ARGS = None
KEY = "Software\\UlmoraTests\\Judges\\Limits"
LOCK_WAIT = 10  # seconds, the host's wait for another process's hold


def ulmora():
    return os.path.join(ARGS.root, "ulmora")


class User:
    """A throwaway user, made once for the whole run (root only)."""
    name = None
    uid = None
    gid = None
    problem = None

    @classmethod
    def get(cls):
        if cls.uid is not None or cls.problem:
            return cls
        if os.geteuid() != 0:
            cls.problem = "needs root to create a throwaway user"
            return cls
        cls.name = "ulmst%d" % os.getpid()
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--shell",
                               "/usr/sbin/nologin", cls.name],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if made.returncode != 0:
            cls.problem = "useradd failed: " + made.stdout.decode(errors="replace")
            return cls
        entry = pwd.getpwnam(cls.name)
        cls.uid, cls.gid = entry.pw_uid, entry.pw_gid
        try:
            check = subprocess.run([ulmora(), "--version"], preexec_fn=cls.become,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            output = check.stdout.decode(errors="replace") if check.returncode != 0 else ""
        except OSError as error:  # not even allowed to start it
            output = str(error)
        if output:
            cls.problem = ("the throwaway user cannot run " + ulmora() + " (are its folders "
                           "open to other users?): " + output)
        return cls

    @classmethod
    def become(cls):
        os.setgroups([])
        os.setgid(cls.gid)
        os.setuid(cls.uid)

    @classmethod
    def remove(cls):
        if cls.name is not None:
            subprocess.run(["userdel", cls.name], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)


class Case:
    """One home with a store holding weight = 3, written by ulmora itself as
    the user who then runs the command."""

    def __init__(self, as_user=False):
        self.work = tempfile.mkdtemp(prefix="ulmora-store-")
        os.chmod(self.work, 0o755)
        self.home = os.path.join(self.work, "home")
        os.mkdir(self.home, 0o700)
        self.folder = os.path.join(self.home, "ulmora")
        self.file = os.path.join(self.folder, "HKEY_CURRENT_USER.reg")
        self.profile = os.path.join(self.work, "profile.reg")
        with open(self.profile, "w", encoding="ascii", newline="\r\n") as handle:
            handle.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\%s]\n\"weight\"=\"7\"\n" % KEY)
        os.chmod(self.profile, 0o644)
        self.user = User.get() if as_user else None
        if self.user is not None:
            os.chown(self.home, self.user.uid, self.user.gid)
        self.limit = None   # RLIMIT_FSIZE for the command
        self.wrapper = None  # runs the command inside a prepared namespace
        status, _, err = self.run("config", "set", "weight", "3")
        assert status == 0, err

    def env(self):
        environment = dict(os.environ)
        environment.update({"HOME": self.home, "XDG_CONFIG_HOME": self.home})
        environment.pop("NO_COLOR", None)
        return environment

    def preexec(self):
        if self.limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (self.limit, self.limit))
        if self.user is not None:
            self.user.become()

    def run(self, *args, timeout=3 * LOCK_WAIT + 30):
        command = [ulmora()] + list(args)
        if self.wrapper:
            command = self.wrapper(command)
        # restore_signals: SIGXFSZ as a shell would leave it, not ignored.
        # No preexec_fn unless needed: the lock case runs commands from threads.
        needed = self.limit is not None or self.user is not None
        result = subprocess.run(command, env=self.env(), preexec_fn=self.preexec if needed else None,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return result.returncode, result.stdout.decode(errors="replace"), \
            result.stderr.decode(errors="replace")

    def store(self):
        """The store as a reader finds it: its bytes, or what it is instead."""
        try:
            info = os.lstat(self.file)
        except FileNotFoundError:
            return "(no file)"
        if not stat.S_ISREG(info.st_mode):
            return "(%s)" % stat.filemode(info.st_mode)
        with open(self.file, "rb") as handle:
            return handle.read()

    def close(self):
        for folder, dirs, _ in os.walk(self.work):
            for name in dirs:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o700)
        shutil.rmtree(self.work, ignore_errors=True)


# --- the conditions ---------------------------------------------------------
# Each prepares a Case and returns (kind, reason): "unreadable" (nothing can
# be read, so nothing is judged with it either), "unwritable" (it reads, but
# nothing can be stored), "fine". The reason is the text the command must
# print: the file or folder and why.

def healthy(case):
    return "fine", None


def folder_mode(mode):
    def prepare(case):
        os.chmod(case.folder, mode)
        return "unreadable", case.folder + ": the store folder may be written by other users"
    return prepare


def another_users_folder(case):
    os.chown(case.folder, 0, 0)
    return "unreadable", case.folder + ": the store folder is owned by another user"


def link_owned_by_another_user(case):
    real = os.path.join(case.home, "real")
    os.rename(case.folder, real)
    os.symlink(real, case.folder)
    os.lchown(case.folder, 0, 0)
    case.file = os.path.join(real, "HKEY_CURRENT_USER.reg")
    return "unreadable", case.folder + ": the store folder is a link owned by another user"


def read_only_folder(case):
    os.chmod(case.folder, 0o500)
    return "unwritable", case.file + ": cannot write a new copy beside it: Permission denied"


def link_to_nowhere(case):
    shutil.rmtree(case.folder)
    os.symlink(os.path.join(case.home, "nowhere"), case.folder)
    return "absent", case.folder + ": a link to a folder that does not exist"


def contents(data, reason):
    def prepare(case):
        text = data(case)
        with open(case.file, "wb") as handle:
            handle.write(text)
        return "unreadable", case.file + ": " + reason
    return prepare


def truncated(case):
    with open(case.file, "rb") as handle:
        whole = handle.read()
    return whole[:whole.index(b'"weight"') + 5]


def a_folder(case):
    os.remove(case.file)
    os.mkdir(case.file, 0o700)
    return "unreadable", case.file + ": not a regular file (a folder)"


def a_fifo(case):
    os.remove(case.file)
    os.mkfifo(case.file, 0o600)
    return "unreadable", case.file + ": not a regular file (a FIFO)"


def file_size_limit(case):
    case.limit = 16
    return "unwritable", case.file + ": cannot write a new copy beside it: File too large"


def full_home(case):
    """The home is a small tmpfs, filled up, in a mount namespace of the
    command's own; the store is copied in first and out again after."""
    saved = os.path.join(case.work, "saved.reg")
    shutil.copy(case.file, saved)
    after = os.path.join(case.work, "after.reg")
    script = ('set -e; mount -t tmpfs -o size=128k,mode=0700 tmpfs "$H"; mkdir -m 700 "$H/ulmora"; '
              'cp "$S" "$H/ulmora/HKEY_CURRENT_USER.reg"; : > "$H/ulmora/HKEY_CURRENT_USER.reg.lock"; '
              'dd if=/dev/zero of="$H/fill" bs=4k 2>/dev/null || true; set +e; "$@"; status=$?; '
              'cp "$H/ulmora/HKEY_CURRENT_USER.reg" "$A"; exit $status')

    def wrapper(command):
        return ["env", "H=" + case.home, "S=" + saved, "A=" + after, "unshare", "-m",
                "--propagation", "private", "sh", "-c", script, "sh"] + command
    case.wrapper = wrapper
    case.file = after
    shutil.copy(saved, after)
    return "unwritable", os.path.join(case.home, "ulmora", "HKEY_CURRENT_USER.reg") + \
        ": cannot write a new copy beside it: No space left on device"


def private_mounts_problem():
    """Why a private mount namespace cannot be had here, or None."""
    if os.geteuid() != 0:
        return "needs root for a mount namespace"
    if shutil.which("unshare") is None:
        return "unshare(1) is not installed"
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if probe.returncode != 0:
        return "unshare -m is refused here: " + probe.stdout.decode(errors="replace")
    return None


CONDITIONS = [
    # name, prepare, runs as a throwaway user, needs root
    ("a healthy store", healthy, False, False),
    ("a folder others may write (0777)", folder_mode(0o777), False, False),
    ("a folder the group may write (0770)", folder_mode(0o770), False, False),
    ("another user's folder", another_users_folder, True, True),
    ("a link to the folder, owned by another user", link_owned_by_another_user, True, True),
    ("a folder the user cannot write (0500)", read_only_folder, True, True),
    ("a link to a folder that does not exist", link_to_nowhere, False, False),
    ("a file of garbage", contents(lambda c: b"garbage\n",
                                   "line 1: the file does not begin with REGEDIT4"), False, False),
    ("a file with a byte-order mark", contents(lambda c: b"\xef\xbb\xbf" + open(c.file, "rb").read(),
                                               "line 1: the file does not begin with REGEDIT4"),
     False, False),
    ("a file in UTF-16", contents(lambda c: b"\xff\xfe" + "REGEDIT4\r\n".encode("utf-16-le"),
                                  "line 1: the file does not begin with REGEDIT4"), False, False),
    ("a truncated file", contents(truncated, "line 4: not a value line"), False, False),
    ("a folder in place of the file", a_folder, False, False),
    ("a FIFO in place of the file", a_fifo, False, False),
    ("a full home", full_home, False, True),
    ("a file size limit (ulimit -f)", file_size_limit, False, False),
]

COMMANDS = ["set", "import", "reset", "show", "run"]


def arguments(case, command):
    return {"set": ["config", "set", "weight", "7"],
            "import": ["config", "import", case.profile],
            "reset": ["config", "reset", "weight"],
            "show": ["config", "show"],
            # The run history is not what these cases are about (and the
            # tests of its own conditions are in history_test.py).
            "run": ["run", "--json", "--no-history"]}[command]


class StoreConditions(unittest.TestCase):
    """Every condition with every command: the exit status, the message
    naming the file and the reason, and the store read back."""

    def check(self, case, kind, reason, command, status, out, err, before):
        after = case.store()
        changes = command in ("set", "import", "reset")
        if kind == "fine":
            self.assertEqual(status, 0, err)
            if changes:
                wanted = b'"weight"="1"' if command == "reset" else b'"weight"="7"'
                self.assertIn(wanted, after)
            elif command == "show":
                self.assertIn("  weight = 3  (default 1)\n", out)
                self.assertEqual(after, before)
            else:
                self.assertIsNone(json.loads(out)["settings_problem"])
                self.assertIn(b"\\Last]", after)  # the judge's last verdict
            return
        if changes or (command == "show" and kind == "unreadable"):
            self.assertEqual(status, 74, err)
            self.assertIn(reason, err)
            self.assertEqual(out, "")
        elif command == "show":
            self.assertEqual(status, 0, err)
            self.assertIn("  weight = 1  (default)\n" if kind == "absent"
                          else "  weight = 3  (default 1)\n", out)
        elif kind == "unreadable":
            # Judged without the stored settings, and said so.
            self.assertEqual(status, 0, err)
            self.assertIn("the settings store cannot be read, so the judges run without the "
                          "stored settings: " + reason, err)
            self.assertEqual(json.loads(out)["settings_problem"], reason)
        else:
            # The report stands; its record in the store was lost.
            self.assertEqual(status, 74, err)
            self.assertIn("the judges' last verdicts were not saved: " + reason, err)
            self.assertIsNone(json.loads(out)["settings_problem"])
        self.assertEqual(after, before, "the store changed")

    def test_every_condition_with_every_command(self):
        for name, prepare, as_user, needs_root in CONDITIONS:
            for command in COMMANDS:
                with self.subTest(condition=name, command=command):
                    if needs_root and os.geteuid() != 0:
                        self.skipTest("needs root (a throwaway user, or a mount namespace)")
                    if prepare is full_home and private_mounts_problem():
                        self.skipTest(private_mounts_problem())
                    if as_user and User.get().problem:
                        self.skipTest(User.get().problem)
                    case = Case(as_user)
                    try:
                        kind, reason = prepare(case)
                        before = case.store()
                        status, out, err = case.run(*arguments(case, command))
                        self.check(case, kind, reason, command, status, out, err, before)
                    finally:
                        case.close()

    def test_a_lock_another_process_never_releases(self):
        """Held by another process: commands that write give up after 10 s
        and name the lock file; show does not wait for it."""
        case = Case()
        try:
            before = case.store()
            lock = open(case.file + ".lock", "a")
            fcntl.flock(lock, fcntl.LOCK_EX)
            results = {}

            def one(command):
                results[command] = case.run(*arguments(case, command))
            threads = [threading.Thread(target=one, args=(command,)) for command in COMMANDS]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            lock.close()
            reason = case.file + ".lock: another process has held the store's lock for 10 s"
            for command in COMMANDS:
                with self.subTest(command=command):
                    status, out, err = results[command]
                    if command == "show":
                        self.assertEqual(status, 0, err)
                        self.assertIn("  weight = 3  (default 1)\n", out)
                    elif command == "run":
                        self.assertEqual(status, 74, err)
                        self.assertIn("the judges' last verdicts were not saved: " + reason, err)
                        json.loads(out)
                    else:
                        self.assertEqual(status, 74, err)
                        self.assertIn(reason, err)
            self.assertEqual(case.store(), before)
        finally:
            case.close()


class UnwritableStoreReports(unittest.TestCase):
    def test_monitoring_plugin_line_says_the_verdicts_were_not_saved(self):
        """Engines keep stdout only: the line says why the status is 74."""
        case = Case()
        try:
            case.limit = 16
            status, out, err = case.run("run", "--format=plugin")
            self.assertEqual(status, 74, err)
            self.assertEqual(out.count("\n"), 1, out)
            self.assertIn("; the last verdicts were not saved: " + case.file +
                          ": cannot write a new copy beside it: File too large |", out)
        finally:
            case.close()


class UnreadableStoreReports(unittest.TestCase):
    """A run that could not read the stored settings says so on stderr and
    in every report format, whatever the judges answer."""

    @classmethod
    def setUpClass(cls):
        cls.case = Case()
        with open(cls.case.file, "wb") as handle:
            handle.write(b"garbage\n")
        cls.reason = cls.case.file + ": line 1: the file does not begin with REGEDIT4"

    @classmethod
    def tearDownClass(cls):
        cls.case.close()

    def test_json_follows_the_schema_and_names_the_problem(self):
        import jsonschema
        status, out, err = self.case.run("run", "--json")
        self.assertEqual(status, 0, err)
        document = json.loads(out)
        with open(ARGS.schema, encoding="utf-8") as handle:
            jsonschema.validate(document, json.load(handle))
        self.assertEqual(document["settings_problem"], self.reason)
        self.assertIn(self.reason, err)

    def test_human_report_header(self):
        status, out, err = self.case.run("run")
        self.assertEqual(status, 0, err)
        header = out.split("\n\n")[0]
        self.assertIn("  Settings NOT READ, the judges ran without them: " + self.reason, header)

    def test_monitoring_plugin_line(self):
        status, out, err = self.case.run("run", "--format=plugin")
        self.assertEqual(status, 0, err)
        self.assertTrue(out.startswith("ULMORA OK - settings not read: " + self.reason + "; "), out)
        self.assertEqual(out.count("\n"), 1, out)

    def test_prometheus_textfile(self):
        path = os.path.join(self.case.work, "ulmora.prom")
        status, _, err = self.case.run("run", "--prometheus", path, "--plain")
        self.assertEqual(status, 0, err)
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        self.assertIn("\nulmora_settings_read 0\n", text)
        check = subprocess.run(["promtool", "check", "metrics"], input=text.encode(),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(check.returncode, 0, check.stdout.decode())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--schema", required=True)
    ARGS, _ = parser.parse_known_args()
    try:
        suite = unittest.TestLoader().loadTestsFromModule(sys.modules[__name__])
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        User.remove()
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
