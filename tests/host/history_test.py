#!/usr/bin/env python3
"""The run history end to end: real `ulmora run` processes over a copy of the
host with fixture modules whose figures each test chooses
(tests/fixtures/history), the history file read back with Python's own
sqlite3 module, the docs' queries run with the sqlite3 shell over a history
of the bundled modules, CSV read back with Python's csv module.

Cases that need a file or folder of another user, or a file the user cannot
write while running as root, switch to a user id that no account has (root
only; skipped with a message otherwise).

Usage: history_test.py --root DIR --exe NAME [--bundled-root DIR] [--docs FILE]
                       [--emulator A,B] [--only windows] [TEST...]
"""
import argparse
import csv
import io
import json
import os
import re
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
OTHER_UID = 48213  # no account has it; chown and setuid take it as root


def windows():
    return bool(ARGS.emulator)


def program_path(path):
    """A path of this machine as the program sees it (under Wine: Z:\\...)."""
    return "Z:" + path.replace("/", "\\") if windows() else path


def command(*args, root=None):
    line = [os.path.join(root or ARGS.root, ARGS.exe)] + list(args)
    if ARGS.emulator:
        line = ARGS.emulator.split(",") + line
    return line


def environment(extra=None):
    env = dict(os.environ)
    env.pop("NO_COLOR", None)
    for name in ("ULMORA_FIXTURE_READ", "ULMORA_FIXTURE_SPREAD", "ULMORA_FIXTURE_LATENCY",
                 "ULMORA_FIXTURE_NOTE", "ULMORA_FIXTURE_VALUES", "ULMORA_FIXTURE_VALUE_BYTES",
                 "ULMORA_FIXTURE_SCORE",
                 "ULMORA_FIXTURE_ANSWER", "ULMORA_FIXTURE_FAULT"):
        env.pop(name, None)
    env.update(extra or {})
    return env


def run(*args, env=None, root=None, timeout=120, preexec=None):
    return subprocess.run(command(*args, root=root), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=environment(env), timeout=timeout, preexec_fn=preexec)


def as_other_user():
    os.setgroups([])
    os.setgid(OTHER_UID)
    os.setuid(OTHER_UID)


def need_root(test):
    if os.geteuid() != 0:
        test.skipTest("needs root, to give a file to another user or to run as one")


OTHER_USER_PROBLEM = []


def need_other_user_to_run_ulmora(test):
    """Skips, saying why, when the other user cannot even start ulmora: a
    build below a folder closed to other users (a private temporary folder)."""
    if not OTHER_USER_PROBLEM:
        try:
            check = subprocess.run(command("--version"), preexec_fn=as_other_user,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            OTHER_USER_PROBLEM.append("" if check.returncode == 0 else check.stdout.decode(errors="replace"))
        except OSError as error:
            OTHER_USER_PROBLEM.append(str(error))
    if OTHER_USER_PROBLEM[0]:
        test.skipTest("user %d cannot run ulmora (are the build's folders open to other users?): %s"
                      % (OTHER_UID, OTHER_USER_PROBLEM[0]))


class Folder:
    """A private folder with a history file name in it."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="ulmora-history-")
        self.file = os.path.join(self.path, "history.sqlite3")

    def close(self):
        for folder, dirs, _ in os.walk(self.path):
            for name in dirs:
                full = os.path.join(folder, name)
                if not os.path.islink(full):
                    os.chmod(full, 0o700)
        os.chmod(self.path, 0o700)
        shutil.rmtree(self.path, ignore_errors=True)


def store(file, *args, env=None, status=0, **kwargs):
    """One run stored in `file`; its stdout."""
    result = run("run", "--history", program_path(file), *args, env=env, **kwargs)
    assert result.returncode == status, result.stderr.decode(errors="replace")
    return result.stdout


def connect(file):
    return sqlite3.connect("file:%s?mode=ro" % file, uri=True)


def rows(file, query, *parameters):
    with connect(file) as db:
        return db.execute(query, parameters).fetchall()


def history_json(file, *args):
    result = run("history", "--history", program_path(file), "--json", *args)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return json.loads(result.stdout)


def report_values(report):
    """(probe, key, index, text) of every value of a JSON report, as stored."""
    found = []
    for probe in report["probes"]:
        for key, value in probe["values"].items():
            for index, item in enumerate(value if isinstance(value, list) else [value]):
                found.append((probe["name"], key, index, item if isinstance(item, str) else json.dumps(item)))
    return found


class TwoRuns(unittest.TestCase):
    """Two runs, the second slower and with a lower score: what history and
    diff make of them."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Folder()
        cls.file = cls.folder.file
        cls.first = store(cls.file, "--json", env={"ULMORA_FIXTURE_READ": "1e9", "ULMORA_FIXTURE_SCORE": "1234"})
        cls.second = store(cls.file, "--json", env={"ULMORA_FIXTURE_READ": "5e8", "ULMORA_FIXTURE_SCORE": "1000",
                                                   "ULMORA_FIXTURE_ANSWER": "1"}, status=1)

    @classmethod
    def tearDownClass(cls):
        cls.folder.close()

    def test_the_tables_hold_both_runs(self):
        runs = rows(self.file, "SELECT id, answer, status, tool_version, report FROM runs ORDER BY id")
        self.assertEqual([(r[0], r[1], r[2]) for r in runs], [(1, 0, "OK"), (2, 1, "WARNING")])
        self.assertEqual(runs[1][4].encode("utf-8"), self.second)
        for run_id, report in ((1, self.first), (2, self.second)):
            document = json.loads(report)
            stored = rows(self.file, "SELECT probe, key, idx, value FROM probe_values WHERE run = ? "
                                     "ORDER BY probe, key, idx", run_id)
            self.assertEqual(sorted(stored), sorted(report_values(document)))
        numbers = dict(rows(self.file, "SELECT key, number FROM probe_values WHERE run = 2"))
        self.assertEqual(numbers["speed.read_bytes_per_second"], 5e8)
        self.assertEqual(numbers["memory.total_bytes"], 17179869184)
        self.assertIsNone(numbers["system.os.pretty_name"])
        findings = rows(self.file, "SELECT judge, key, status, measured, minimum, recommended, unit "
                                   "FROM findings WHERE run = 2 ORDER BY key")
        self.assertEqual(findings, [("Fixture", "memory.total", "below recommended", 17179869184,
                                     4294967296, 8589934592, "bytes"),
                                    ("Fixture", "score.base", "info", 1000, 0, 0, "score")])

    def test_history_lists_both_with_what_moved(self):
        result = run("history", "--history", program_path(self.file))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertRegex(lines[0], r"^RUN +STARTED \(UTC\) +ANSWER +BASE SCORE +MOVED SINCE THE RUN BEFORE$")
        self.assertRegex(lines[1], r"^1 +\d{4}-\d\d-\d\d \d\d:\d\d:\d\d +0 OK +1234 +\(the first run kept\)$")
        self.assertRegex(lines[2], r"^2 +.* +1 WARNING +1000 +")
        self.assertIn("speed.read_bytes_per_second 1.00 GB/s -> 500.0 MB/s (-50.0 %, worse)", lines[2])
        self.assertIn("score.base 1234 -> 1000 (-19.0 %, worse)", lines[2])
        self.assertNotIn("latency", lines[2])  # unchanged

    def test_history_json(self):
        document = history_json(self.file)
        self.assertEqual(document["schema"], "ulmora.history/1")
        first, second = document["runs"]
        self.assertEqual((first["id"], first["first"], first["moved"]), (1, True, []))
        self.assertEqual((second["answer"], second["status"], second["first"]), (1, "WARNING", False))
        self.assertEqual(second["base_score"], {"value": 1000, "spread_ratio": 0, "unit": "score"})
        moved = {m["key"]: m for m in second["moved"]}
        self.assertEqual(set(moved), {"speed.read_bytes_per_second", "score.base"})
        read = moved["speed.read_bytes_per_second"]
        self.assertEqual((read["direction"], read["change_ratio"]), ("worse", -0.5))
        self.assertEqual(read["before"], {"value": 1e9, "spread_ratio": 0.01, "unit": "bytes_per_second"})
        self.assertEqual(json.loads(self.second)["time"]["started"], second["started"])

    def test_diff_previous_last(self):
        result = run("diff", "previous", "last", "--history", program_path(self.file))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode("utf-8").splitlines()
        read = [line for line in lines if line.startswith("speed.read_bytes_per_second ")]
        self.assertEqual(read, ["speed.read_bytes_per_second  1000000000 -> 500000000  -50.0%  "
                                "(beyond the runs' spread of 2.8%)"])
        # The latency did not change: diff shows only what did.
        self.assertEqual([line for line in lines if line.startswith("speed.sync_latency_seconds")], [])
        # The same runs by number, and a run against a saved file.
        saved = os.path.join(self.folder.path, "first.json")
        with open(saved, "wb") as handle:
            handle.write(self.first)
        for old in ("1", program_path(saved)):
            with self.subTest(old=old):
                again = run("diff", old, "2", "--history", program_path(self.file))
                self.assertEqual(again.stdout, result.stdout, again.stderr)

    def test_fail_above_is_a_floor_over_the_noise(self):
        # The read speed halved: beyond its noise (2.8 %) and beyond a 10 %
        # floor, but not beyond a 60 % one.
        for floor, status in (("10", 1), ("60", 0)):
            with self.subTest(floor=floor):
                result = run("diff", "previous", "last", "--fail-above", floor, "--history",
                             program_path(self.file))
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertEqual(b"WORSE by more than 10%" in result.stdout, status == 1, result.stdout)

    def test_runs_that_are_not_there(self):
        cases = [
            (("history", "show", "7"), "there is no run 7 in .* it keeps runs 1 to 2"),
            (("history", "show", "first"), "'first' is not a run: give a run's number, last or previous"),
            (("diff", "1", "9"), "there is no run 9 in"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(*args, "--history", program_path(self.file))
                self.assertEqual(result.returncode, 64, result.stderr)
                self.assertRegex(result.stderr.decode(), message)
                self.assertEqual(result.stdout, b"")


def plain_values(text):
    """key -> values of a --plain report, numbers as numbers."""
    values = {}
    for line in text.decode("utf-8", errors="surrogateescape").splitlines():
        key, value = line.split("\t", 1)
        try:
            value = float(value)
        except ValueError:
            pass
        values.setdefault(key, []).append(value)
    return values


class ShowGivesTheRunBack(unittest.TestCase):
    """Each format of a run against `history show` of the same stored run."""

    def test_each_format(self):
        formats = [
            # format, how the two outputs must compare
            (["--json"], "bytes"),
            (["--format=plugin"], "bytes"),
            (["--plain"], "numbers"),        # a number comes back in its shortest text
            (["--format=human"], "lines"),   # a probe's values come back in key order
        ]
        folder = Folder()
        self.addCleanup(folder.close)
        env = {"ULMORA_FIXTURE_READ": "1234567.891", "ULMORA_FIXTURE_ANSWER": "2", "ULMORA_FIXTURE_NOTE": "a\tb"}
        for args, compare in formats:
            with self.subTest(format=args):
                result = run("run", "--history", program_path(folder.file), *args, env=env)
                self.assertEqual(result.returncode, 2, result.stderr)
                shown = run("history", "show", "last", "--history", program_path(folder.file), *args)
                status = 2 if args == ["--format=plugin"] else 0
                self.assertEqual(shown.returncode, status, shown.stderr)
                if compare == "bytes":
                    self.assertEqual(shown.stdout, result.stdout)
                elif compare == "numbers":
                    self.assertEqual(plain_values(shown.stdout), plain_values(result.stdout))
                else:
                    self.assertEqual(sorted(shown.stdout.splitlines()), sorted(result.stdout.splitlines()))


class Moves(unittest.TestCase):
    """When a figure counts as moved: beyond two combined standard deviations
    of the two runs' spreads (a figure without spread: any change)."""

    def moved(self, first, second):
        folder = Folder()
        self.addCleanup(folder.close)
        store(folder.file, env=first)
        store(folder.file, env=second)
        return {m["key"]: m["direction"] for m in history_json(folder.file)["runs"][1]["moved"]}

    def test_table(self):
        read = "speed.read_bytes_per_second"
        latency = "speed.sync_latency_seconds"
        cases = [
            # spreads 5 % and 5 %: the noise is 2 * sqrt(0.05² + 0.05²) = 14.14 %
            ({"ULMORA_FIXTURE_SPREAD": "0.05"}, {"ULMORA_FIXTURE_SPREAD": "0.05", "ULMORA_FIXTURE_READ": "0.87e9"},
             {}),
            ({"ULMORA_FIXTURE_SPREAD": "0.05"}, {"ULMORA_FIXTURE_SPREAD": "0.05", "ULMORA_FIXTURE_READ": "0.85e9"},
             {read: "worse"}),
            ({"ULMORA_FIXTURE_SPREAD": "0.05"}, {"ULMORA_FIXTURE_SPREAD": "0.05", "ULMORA_FIXTURE_READ": "1.15e9"},
             {read: "better"}),
            # 3 % and 4 %: 10 % of noise
            ({"ULMORA_FIXTURE_SPREAD": "0.03"}, {"ULMORA_FIXTURE_SPREAD": "0.04", "ULMORA_FIXTURE_READ": "0.905e9"},
             {}),
            ({"ULMORA_FIXTURE_SPREAD": "0.03"}, {"ULMORA_FIXTURE_SPREAD": "0.04", "ULMORA_FIXTURE_READ": "0.895e9"},
             {read: "worse"}),
            # no spread on either side: any change
            ({"ULMORA_FIXTURE_SPREAD": "0"}, {"ULMORA_FIXTURE_SPREAD": "0", "ULMORA_FIXTURE_READ": "0.999e9"},
             {read: "worse"}),
            # a latency is better lower; it gives no spread
            ({}, {"ULMORA_FIXTURE_LATENCY": "0.003"}, {latency: "worse"}),
            ({}, {"ULMORA_FIXTURE_LATENCY": "0.001"}, {latency: "better"}),
            # the score, higher is better, with its uncertainty unknown
            ({}, {"ULMORA_FIXTURE_SCORE": "1300"}, {"score.base": "better"}),
            ({}, {}, {}),
        ]
        for first, second, expected in cases:
            with self.subTest(first=first, second=second):
                self.assertEqual(self.moved(first, second), expected)


class Concurrent(unittest.TestCase):
    def test_runs_at_the_same_moment_all_land(self):
        folder = Folder()
        self.addCleanup(folder.close)
        count = 4
        # The file does not exist yet: they also race to make it.
        processes = [subprocess.Popen(command("run", "--json", "--history", program_path(folder.file)),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=environment({"ULMORA_FIXTURE_VALUES": "2000",
                                                       "ULMORA_FIXTURE_READ": str(1e9 + i)}))
                     for i in range(count)]
        outputs = [p.communicate(timeout=120) for p in processes]
        for process, (out, err) in zip(processes, outputs):
            self.assertEqual(process.returncode, 0, err)
        stored = rows(folder.file, "SELECT id, report FROM runs ORDER BY id")
        self.assertEqual([r[0] for r in stored], list(range(1, count + 1)))
        self.assertEqual(sorted(r[1].encode() for r in stored), sorted(out for out, _ in outputs))
        for run_id, report in stored:
            self.assertEqual(rows(folder.file, "SELECT count(*) FROM probe_values WHERE run = ?", run_id),
                             [(len(report_values(json.loads(report))),)])
        self.assertEqual(rows(folder.file, "PRAGMA integrity_check"), [("ok",)])


class Killed(unittest.TestCase):
    """kill -9 at the worst moments: the file stays a valid history with
    every run that was stored before."""

    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.close)
        store(self.folder.file)
        store(self.folder.file)

    def check_intact(self):
        self.assertEqual(rows(self.folder.file, "PRAGMA integrity_check"), [("ok",)])
        self.assertEqual(rows(self.folder.file, "SELECT id FROM runs ORDER BY id"), [(1,), (2,)])
        self.assertEqual(rows(self.folder.file, "SELECT DISTINCT run FROM probe_values ORDER BY run"),
                         [(1,), (2,)])
        # And the next run is stored as usual.
        store(self.folder.file)
        self.assertEqual(rows(self.folder.file, "SELECT max(id) FROM runs"), [(3,)])

    def test_killed_while_the_run_is_stored(self):
        # A report of 40 MB takes a while to store; the kill comes while
        # the run's pages go into the file's WAL, before its commit.
        process = subprocess.Popen(command("run", "--json", "--history", program_path(self.folder.file)),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=environment({"ULMORA_FIXTURE_VALUES": "5000",
                                                    "ULMORA_FIXTURE_VALUE_BYTES": "8000"}))
        out = b""
        while not out.endswith(b"\n}\n"):
            chunk = process.stdout.read1(1 << 16)
            if not chunk:
                self.fail("the report ended early: " + process.stderr.read().decode())
            out += chunk
        deadline = time.monotonic() + 30
        wal = self.folder.file + "-wal"
        while time.monotonic() < deadline and (not os.path.exists(wal) or os.path.getsize(wal) < 1 << 20):
            time.sleep(0.005)
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=30)
        self.assertEqual(process.returncode, -signal.SIGKILL)
        self.assertGreater(os.path.getsize(wal), 1 << 20, "the kill did not land while the run was stored")
        self.check_intact()

    def test_killed_while_the_probes_run(self):
        process = subprocess.Popen(command("run", "--history", program_path(self.folder.file)),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=environment({"ULMORA_FIXTURE_FAULT": "fixture-machine:hang"}))
        time.sleep(1)
        process.send_signal(signal.SIGKILL)
        process.communicate(timeout=30)
        self.check_intact()


def sqlite_database(path, script):
    with sqlite3.connect(path) as db:
        db.executescript(script)
    db.close()


def copy_history(source):
    def prepare(case):
        shutil.copy(source, case.file)
        os.chmod(case.file, 0o600)
    return prepare


class Conditions(unittest.TestCase):
    """Every condition the history file meets, through a real run (and then
    through `ulmora history`): refused with exit 74, or left alone because
    it is damaged, or used."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Folder()
        cls.good = os.path.join(cls.folder.path, "good.sqlite3")
        store(cls.good)
        store(cls.good)

    @classmethod
    def tearDownClass(cls):
        cls.folder.close()

    def case(self, prepare, as_user=False):
        case = Folder()
        self.addCleanup(case.close)
        case.run_as = None
        # The judges keep their verdicts in a settings store of the case's
        # own, which the user the case runs as can write.
        case.config = os.path.join(case.path, "config")
        os.mkdir(case.config, 0o700)
        prepare(case)
        if as_user:
            need_other_user_to_run_ulmora(self)
            for folder, dirs, files in os.walk(case.path):
                os.chown(folder, OTHER_UID, OTHER_UID)
                for name in files:
                    os.lchown(os.path.join(folder, name), OTHER_UID, OTHER_UID)
            case.run_as = as_other_user
        return case

    def check(self, case, status, message, unchanged, stored):
        before = self.contents(case.file)
        result = run("run", "--json", "--history", program_path(case.file), preexec=case.run_as,
                     env={"XDG_CONFIG_HOME": case.config})
        err = result.stderr.decode()
        self.assertEqual(result.returncode, status, err)
        # The report is out whatever became of the history.
        self.assertEqual(json.loads(result.stdout)["schema"], "ulmora.report/1")
        if message:
            self.assertRegex(err, "^ulmora: " + message)
        else:
            self.assertEqual(err, "")
        if unchanged:
            self.assertEqual(self.contents(case.file), before)
        if stored is not None:
            target = os.path.realpath(case.file)
            self.assertEqual(rows(target, "SELECT count(*) FROM runs"), [(stored,)])
        return result

    @staticmethod
    def contents(path):
        try:
            info = os.lstat(path)
        except FileNotFoundError:
            return "(nothing)"
        if stat.S_ISLNK(info.st_mode):
            return "link to " + os.readlink(path)
        if not stat.S_ISREG(info.st_mode):
            return stat.filemode(info.st_mode)
        with open(path, "rb") as handle:
            return handle.read()

    def test_refused(self):
        not_stored = "the run is not stored in the history: "

        def link_to_a_history(case):
            elsewhere = os.path.join(case.path, "elsewhere.sqlite3")
            shutil.copy(self.good, elsewhere)
            os.symlink(elsewhere, case.file)

        def dangling_link(case):
            os.symlink(os.path.join(case.path, "nothing-here"), case.file)

        def open_folder(case):
            os.chmod(case.path, 0o777)

        def sticky_folder(case):
            os.chmod(case.path, 0o1777)

        def a_folder(case):
            os.mkdir(case.file)

        def another_program(case):
            sqlite_database(case.file, "CREATE TABLE accounts (name TEXT); INSERT INTO accounts VALUES ('x');")

        def newer_schema(case):
            shutil.copy(self.good, case.file)
            sqlite_database(case.file, "PRAGMA user_version = 2;")

        def missing_folder(case):
            case.file = os.path.join(case.path, "no-such-folder", "history.sqlite3")

        cases = [
            ("a link to a history", link_to_a_history,
             not_stored + "{file}" + re.escape(" is a symbolic link; ulmora keeps its history only in a file of its own")),
            ("a link to nothing", dangling_link, not_stored + "{file} is a symbolic link"),
            ("a folder everybody may write", open_folder,
             not_stored + "the folder {folder} can be written by every user"),
            ("a sticky folder everybody may write", sticky_folder,
             not_stored + "the folder {folder} can be written by every user"),
            ("a folder in place of the file", a_folder, not_stored + "{file} is not a regular file"),
            ("another program's database", another_program,
             not_stored + "{file} is an SQLite database of another program, not an ulmora history"),
            ("a newer schema", newer_schema,
             not_stored + "{file} holds history schema 2, written by a newer ulmora; this one knows schema 1"),
            ("a folder that is not there", missing_folder,
             not_stored + "cannot use the folder {folder}/no-such-folder: No such file or directory"),
        ]
        for name, prepare, message in cases:
            with self.subTest(case=name):
                case = self.case(prepare)
                self.check(case, 74, message.replace("{file}", re.escape(case.file))
                           .replace("{folder}", re.escape(case.path)), unchanged=True, stored=None)
                self.assertFalse(os.path.exists(os.path.join(case.path, "nothing-here")))

    def test_refused_other_users(self):
        need_root(self)
        not_stored = "the run is not stored in the history: "

        def foreign_file(case):
            shutil.copy(self.good, case.file)
            os.chown(case.file, OTHER_UID, OTHER_UID)

        def foreign_folder(case):
            os.chown(case.path, OTHER_UID, OTHER_UID)
            os.chmod(case.path, 0o755)

        cases = [
            ("another user's file", foreign_file, not_stored + "{file} belongs to another user \\(uid %d\\)"),
            ("another user's folder", foreign_folder,
             not_stored + "the folder {folder} belongs to another user \\(uid %d\\)"),
        ]
        for name, prepare, message in cases:
            with self.subTest(case=name):
                case = self.case(prepare)
                self.check(case, 74, message.replace("{file}", re.escape(case.file))
                           .replace("{folder}", re.escape(case.path)) % OTHER_UID, unchanged=True, stored=None)

    def test_read_only(self):
        def read_only_file(case):
            shutil.copy(self.good, case.file)
            os.chmod(case.file, 0o400)

        def read_only_folder(case):
            shutil.copy(self.good, case.file)
            os.chmod(case.path, 0o500)

        # Root writes whatever the modes say: the run is made as another user.
        as_user = os.geteuid() == 0
        cases = [
            ("a read-only file", read_only_file, "attempt to write a readonly database"),
            ("a read-only folder", read_only_folder, "attempt to write a readonly database"),
        ]
        for name, prepare, reason in cases:
            with self.subTest(case=name):
                case = self.case(prepare, as_user=as_user)
                self.check(case, 74, "the run is not stored in the history: cannot store the run in " +
                           re.escape(case.file) + ": " + reason, unchanged=True, stored=None)
                # What is there can still be read.
                listed = run("history", "--history", case.file, preexec=case.run_as,
                             env={"XDG_CONFIG_HOME": case.config})
                self.assertEqual(listed.returncode, 0, listed.stderr)
                self.assertEqual(len(listed.stdout.splitlines()), 3)

    def test_damaged_files_are_left_alone(self):
        def garbage(case):
            with open(case.file, "wb") as handle:
                handle.write(b"not a database, but something a person keeps\n" * 100)
            os.chmod(case.file, 0o600)

        def overwritten_page(case):
            with open(self.good, "rb") as handle:
                data = handle.read()
            page = 4096
            with open(case.file, "wb") as handle:
                handle.write(data[:page] + b"\xaa" * page + data[2 * page:])
            os.chmod(case.file, 0o600)

        def truncated(case):
            with open(self.good, "rb") as handle:
                data = handle.read()
            with open(case.file, "wb") as handle:
                handle.write(data[:len(data) // 2])
            os.chmod(case.file, 0o600)

        cases = [
            ("garbage", garbage, "file is not a database"),
            ("an overwritten page", overwritten_page, "database disk image is malformed"),
            ("a truncated file", truncated, "database disk image is malformed"),
        ]
        for name, prepare, reason in cases:
            with self.subTest(case=name):
                case = self.case(prepare)
                message = re.escape("%s is not a usable history (%s): it is left as it is, and this run is "
                                    "not stored in it" % (case.file, reason))
                # The judges' answer stands: the run was fine, only its record is lost.
                self.check(case, 0, message, unchanged=True, stored=None)
                listed = run("history", "--history", case.file)
                self.assertEqual(listed.returncode, 74)
                self.assertIn("is not a usable history (%s)" % reason, listed.stderr.decode())

    def test_used(self):
        def empty_file(case):
            open(case.file, "wb").close()
            os.chmod(case.file, 0o600)

        def group_may_write(case):
            # A user's own group, as umask 002 makes folders: not refused.
            os.chmod(case.path, 0o770)

        cases = [
            ("a new file", lambda case: None, 1),
            ("an empty file", empty_file, 1),
            ("a history", copy_history(self.good), 3),
            ("a folder its group may write", group_may_write, 1),
        ]
        for name, prepare, stored in cases:
            with self.subTest(case=name):
                case = self.case(prepare)
                self.check(case, 0, None, unchanged=False, stored=stored)
                self.assertEqual(stat.S_IMODE(os.stat(case.file).st_mode) & 0o077, 0)
                self.assertEqual(rows(case.file, "PRAGMA user_version"), [(1,)])
                self.assertEqual(rows(case.file, "PRAGMA journal_mode"), [("wal",)])


class Pruning(unittest.TestCase):
    def test_keep_drops_the_oldest(self):
        folder = Folder()
        self.addCleanup(folder.close)
        for read in range(1, 6):
            store(folder.file, "--keep", "3", env={"ULMORA_FIXTURE_READ": str(read * 1e9)})
        self.assertEqual(rows(folder.file, "SELECT id FROM runs ORDER BY id"), [(3,), (4,), (5,)])
        for table in ("probe_values", "findings"):
            self.assertEqual(rows(folder.file, "SELECT DISTINCT run FROM %s ORDER BY run" % table),
                             [(3,), (4,), (5,)])
        # Numbers are never used again, and a later --keep keeps more.
        store(folder.file)
        self.assertEqual(rows(folder.file, "SELECT id FROM runs ORDER BY id"), [(3,), (4,), (5,), (6,)])
        # The oldest run listed is compared with the run before it, if kept.
        listed = history_json(folder.file, "--limit", "2")["runs"]
        self.assertEqual([(r["id"], r["first"]) for r in listed], [(5, False), (6, False)])
        self.assertEqual({m["key"] for m in listed[0]["moved"]}, {"speed.read_bytes_per_second"})
        listed = history_json(folder.file)["runs"]
        self.assertEqual([(r["id"], r["first"]) for r in listed], [(3, True), (4, False), (5, False), (6, False)])


class Where(unittest.TestCase):
    """The user's own history, and runs that keep none."""

    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.close)

    def runs(self, env):
        result = run("history", "--json", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_default_places(self):
        home = os.path.join(self.folder.path, "home")
        data = os.path.join(self.folder.path, "data")
        os.mkdir(home, 0o700)
        cases = [
            ({"HOME": home, "XDG_DATA_HOME": data}, os.path.join(data, "ulmora", "history.sqlite3"), [data]),
            # A relative XDG_DATA_HOME is ignored, as the XDG rules say.
            ({"HOME": home, "XDG_DATA_HOME": "relative/data"},
             os.path.join(home, ".local", "share", "ulmora", "history.sqlite3"),
             [os.path.join(home, ".local"), os.path.join(home, ".local", "share")]),
        ]
        for env, file, made in cases:
            with self.subTest(env=env):
                self.assertEqual(self.runs(env)["runs"], [])
                result = run("run", env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(rows(file, "SELECT count(*) FROM runs"), [(1,)])
                self.assertEqual(self.runs(env)["file"], file)
                self.assertEqual(len(self.runs(env)["runs"]), 1)
                for folder in made + [os.path.dirname(file)]:
                    self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700, folder)
                self.assertEqual(stat.S_IMODE(os.stat(file).st_mode), 0o600)

    def test_no_history(self):
        data = os.path.join(self.folder.path, "data")
        env = {"HOME": self.folder.path, "XDG_DATA_HOME": data}
        result = run("run", "--no-history", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(data))
        listed = run("history", env=env)
        self.assertEqual((listed.returncode, listed.stdout), (0, b""))
        self.assertIn("no runs are stored in %s/ulmora/history.sqlite3 yet" % data, listed.stderr.decode())
        shown = run("history", "show", "last", env=env)
        self.assertEqual(shown.returncode, 64)
        self.assertIn("holds no runs yet", shown.stderr.decode())
        # A run that did not finish is not kept.
        failed = run("run", "--probe-timeout", "0.5", env=dict(env, ULMORA_FIXTURE_FAULT="fixture-machine:hang"))
        self.assertEqual(failed.returncode, 70, failed.stderr)
        self.assertFalse(os.path.exists(data))


class Export(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Folder()
        cls.file = cls.folder.file
        store(cls.file, env={"ULMORA_FIXTURE_NOTE": "=HYPERLINK(\"http://example.invalid\",\"click\")"})
        store(cls.file, env={"ULMORA_FIXTURE_NOTE": "line one\nline \"two\", with a comma",
                             "ULMORA_FIXTURE_LATENCY": "-0.5"})

    @classmethod
    def tearDownClass(cls):
        cls.folder.close()

    def export(self, *args):
        result = run("history", "export", "--csv", "--history", program_path(self.file), *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b"\r\n"))
        return list(csv.reader(io.StringIO(result.stdout.decode("utf-8"), newline="")))

    def test_values(self):
        table = self.export()
        self.assertEqual(table[0], ["run", "started", "host", "probe", "key", "index", "value", "unit"])
        stored = rows(self.file, "SELECT v.run, r.started, coalesce(r.host, ''), v.probe, v.key, v.idx, v.value, "
                                 "coalesce(v.unit, '') FROM probe_values v JOIN runs r ON r.id = v.run "
                                 "ORDER BY v.run, v.rowid")
        expected = [[str(c) for c in row] for row in stored]
        for row in expected:
            if row[4] == "speed.note" and row[6].startswith("="):
                row[6] = "'" + row[6]  # kept as text, never a formula
        self.assertEqual(table[1:], expected)
        notes = [row[6] for row in table if row[4] == "speed.note"]
        self.assertEqual(notes, ["'=HYPERLINK(\"http://example.invalid\",\"click\")",
                                 "line one\nline \"two\", with a comma"])
        # A negative number is a number, not a formula.
        self.assertIn("-0.5", [row[6] for row in table if row[4] == "speed.sync_latency_seconds"])
        self.assertEqual([row for row in self.export("--limit", "1")[1:]], [r for r in table[1:] if r[0] == "2"])

    def test_findings(self):
        table = self.export("--findings")
        self.assertEqual(table[0], ["run", "started", "host", "judge", "key", "label", "status", "measured",
                                    "minimum", "recommended", "maximum", "unit", "note"])
        scores = [(row[0], row[4], row[7]) for row in table[1:] if row[4] == "score.base"]
        self.assertEqual(scores, [("1", "score.base", "1234"), ("2", "score.base", "1234")])


class Docs(unittest.TestCase):
    """Every query in docs/history.md, run with the sqlite3 shell over a
    history of two runs of the bundled modules."""

    def test_queries_run(self):
        if not ARGS.docs or not ARGS.bundled_root:
            self.skipTest("needs --docs and --bundled-root")
        if shutil.which("sqlite3") is None:
            self.fail("the sqlite3 shell is not installed (apt-get install sqlite3)")
        folder = Folder()
        self.addCleanup(folder.close)
        for _ in range(2):
            result = run("run", "--history", folder.file, root=ARGS.bundled_root, timeout=300)
            self.assertLess(result.returncode, 64, result.stderr)
        with open(ARGS.docs, encoding="utf-8") as handle:
            queries = re.findall(r"```sql\n(.*?)```", handle.read(), re.S)
        self.assertGreaterEqual(len(queries), 8)
        for query in queries:
            with self.subTest(query=query.splitlines()[0]):
                result = subprocess.run(["sqlite3", "-bail", "-batch", folder.file], input=query.encode(),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""), query)
                # Each query finds something in a real history; the machine
                # may meet every requirement, which leaves that one empty.
                if "NOT IN ('met', 'info')" not in query:
                    self.assertTrue(result.stdout.strip(), query)


class WindowsRuns(unittest.TestCase):
    """Under Wine: runs are stored and listed, in a named file and in the
    user's own history under %LOCALAPPDATA%."""

    def test_named_file(self):
        folder = Folder()
        self.addCleanup(folder.close)
        out = store(folder.file, "--json")
        store(folder.file, env={"ULMORA_FIXTURE_READ": "4e8"})
        listed = history_json(folder.file)["runs"]
        self.assertEqual([r["id"] for r in listed], [1, 2])
        self.assertEqual([m["key"] for m in listed[1]["moved"]], ["speed.read_bytes_per_second"])
        shown = run("history", "show", "1", "--json", "--history", program_path(folder.file))
        self.assertEqual(shown.stdout, out)
        self.assertEqual(rows(folder.file, "PRAGMA integrity_check"), [("ok",)])

    def test_own_history(self):
        # Other tests under the same Wine prefix store their runs in this
        # history at the same time: look for this test's own run by its
        # report, not by the number of runs.
        def ids():
            result = run("history", "--json", "--limit", "1000000")
            self.assertEqual(result.returncode, 0, result.stderr)
            document = json.loads(result.stdout)
            self.assertRegex(document["file"], r"\\Ulmora\\history\.sqlite3$")
            return {r["id"] for r in document["runs"]}
        before = ids()
        result = run("run", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        new = sorted(ids() - before)
        mine = [i for i in new if run("history", "show", str(i), "--json").stdout == result.stdout]
        self.assertEqual(len(mine), 1, new)
        listed = run("history", "--limit", "1000000")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        line = [l for l in listed.stdout.decode().splitlines() if l.split()[:1] == [str(mine[0])]]
        self.assertEqual(len(line), 1, listed.stdout)
        self.assertRegex(line[0], r"^\d+ +\d{4}-\d\d-\d\d .* 0 OK +1234 ")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--exe", default="ulmora")
    parser.add_argument("--bundled-root", default="")
    parser.add_argument("--docs", default="")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--only", default="")
    ARGS, rest = parser.parse_known_args()
    loader = unittest.TestLoader()
    if rest:
        suite = loader.loadTestsFromNames(rest, sys.modules[__name__])
    elif ARGS.only == "windows":
        suite = loader.loadTestsFromTestCase(WindowsRuns)
    else:
        suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in
                                   (TwoRuns, ShowGivesTheRunBack, Moves, Concurrent, Killed, Conditions,
                                    Pruning, Where, Export, Docs))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
