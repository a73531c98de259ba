#!/usr/bin/env python3
"""End-to-end tests of the ulmora command: real processes over a copy of the
host with fixture modules (tests/fixtures/cli), a real pseudo-terminal
(script(1)), the JSON Schema checked with python3-jsonschema, promtool and a
real prometheus-node-exporter.

Usage: cli_test.py --root DIR --faults-root DIR --schema FILE --exe NAME
                   [--bundled-root DIR] [--emulator A,B] [--only windows] [TEST...]
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

ARGS = None
ODD_TEXT = "tab\there\nnext line \\ back\rslash \"quoted\" 100%"
ODD_BYTES = b"bad \xff\xfe utf-8 \xc3\x28 end \xe2\x82\xac"


def host_command(root, *args):
    command = [os.path.join(root, ARGS.exe)] + list(args)
    if ARGS.emulator:
        command = ARGS.emulator.split(",") + command
    return command


def run(*args, root=None, env=None, stdout=subprocess.PIPE, timeout=120):
    environment = dict(os.environ)
    environment.pop("NO_COLOR", None)
    environment.update(env or {})
    return subprocess.run(host_command(root or ARGS.root, *args), stdout=stdout,
                          stderr=subprocess.PIPE, env=environment, timeout=timeout)


def copy_tree(destination):
    # Keep the copy's modes: the module folder check looks at them.
    target = os.path.join(destination, "ulmora")
    shutil.copytree(ARGS.root, target, symlinks=True)
    for folder, dirs, _ in os.walk(target):
        os.chmod(folder, 0o755)
    return target


class Json(unittest.TestCase):
    """--json: valid against the published schema, values carried exactly."""

    @classmethod
    def setUpClass(cls):
        cls.result = run("run", "--json")
        cls.text = cls.result.stdout.decode("utf-8")
        cls.document = json.loads(cls.text)

    def test_document_follows_the_schema(self):
        import jsonschema
        with open(ARGS.schema, encoding="utf-8") as handle:
            schema = json.load(handle)
        jsonschema.validate(self.document, schema)
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual(self.document["schema"], "ulmora.report/1")

    def test_probes_in_run_order_with_their_own_keys(self):
        probes = self.document["probes"]
        self.assertEqual([p["name"] for p in probes], ["fixture-machine", "fixture-odd"])
        machine, odd = probes
        self.assertEqual((machine["id"], machine["version"]), (0x46584D41, 2))
        self.assertEqual((odd["id"], odd["version"]), (0x46584F44, 5))
        self.assertEqual(machine["status"], "ok")
        self.assertEqual(odd["status"], "partial: some values are odd")
        self.assertIn("memory.total_bytes", machine["values"])
        self.assertTrue(all(k.startswith("odd.") for k in odd["values"]), odd["values"])
        self.assertEqual(self.document["machine"]["memory_total_bytes"], 17179869184)
        self.assertEqual(self.document["machine"]["cpu_model"], "Fixture CPU @ 3.00GHz")
        self.assertEqual(machine["values"]["memory.module0.speed_transfers_per_second"], 3200000000)

    def test_values_round_trip(self):
        values = self.document["probes"][1]["values"]
        cases = [
            ("odd.text", ODD_TEXT),                      # tab, newline, CR, quote, backslash
            ("odd.largest_bytes", 18446744073709551615),  # stays an exact integer
            ("odd.speed_bytes_per_second", 1234567.891),
            ("odd.tiny_seconds", 1.0e-300),
            ("odd.items_count", [1, 2]),                 # several values: an array
        ]
        for key, expected in cases:
            with self.subTest(key=key):
                self.assertEqual(values[key], expected)
                self.assertIs(type(values[key]), type(expected))
        # A unit word over text ("odd.bytes" too: its last word is the unit
        # bytes): kept apart, so that values holds numbers under such keys.
        invalid = self.document["probes"][1]["invalid_values"]
        self.assertEqual(set(invalid), {"odd.word_count", "odd.bytes"})
        self.assertEqual(invalid["odd.word_count"], "not a number")
        self.assertFalse(set(invalid) & set(values))

    def test_invalid_utf8_is_replaced_and_kept_as_hex(self):
        odd = self.document["probes"][1]
        self.assertEqual(odd["invalid_values"]["odd.bytes"],
                         "bad \ufffd\ufffd utf-8 \ufffd( end \u20ac")
        raw = odd["raw_values"]["odd.bytes"]
        self.assertEqual(bytes.fromhex(raw["values_hex"][0]), ODD_BYTES)
        self.assertEqual(bytes.fromhex(raw["key_hex"]), b"odd.bytes")
        self.assertEqual(set(odd["raw_values"]), {"odd.bytes"})

    def test_judge_findings(self):
        (judge,) = self.document["judges"]
        self.assertEqual((judge["name"], judge["title"]), ("Fixture", "Fixture profile"))
        self.assertEqual((judge["answer"], judge["summary"]), (0, "all requirements met"))
        memory = judge["findings"][0]
        self.assertEqual(memory["key"], "memory.total")
        self.assertEqual(memory["measured"], 17179869184)
        self.assertEqual((memory["minimum"], memory["recommended"]), (4294967296, 8589934592))
        self.assertEqual(memory["tolerance_ratio"], 0.05)
        self.assertEqual((self.document["answer"], self.document["status"]), (0, "OK"))


class MonitoringPlugin(unittest.TestCase):
    """--format=plugin: one status line, perfdata, exit 0-3."""

    def test_line_and_status_per_answer(self):
        line = re.compile(r"^ULMORA (OK|WARNING|CRITICAL|UNKNOWN) - ([^|\n]+) \| (.*)\n$")
        rows = [("0", 0, "OK", True), ("1", 1, "WARNING", True), ("2", 2, "CRITICAL", True),
                ("3", 3, "UNKNOWN", False)]
        for answer, status, word, measured in rows:
            with self.subTest(answer=answer):
                result = run("run", "--format=plugin", env={"ULMORA_FIXTURE_ANSWER": answer})
                self.assertEqual(result.returncode, status, result.stderr)
                text = result.stdout.decode("utf-8")
                match = line.match(text)
                self.assertTrue(match, text)
                self.assertEqual(match.group(1), word)
                perfdata = match.group(3).split(" ")
                memory = "'memory.total'=17179869184B;8589934592:;4294967296:"
                self.assertEqual(memory in perfdata, measured, perfdata)
                for item in perfdata:
                    self.assertRegex(item, r"^'[^']+'=[-0-9.]+(B|s|%|c)?(;[-0-9.:~@]*){0,4}$")


class Plain(unittest.TestCase):
    def test_values_escaped_one_line_each(self):
        result = run("run", "--plain")
        lines = result.stdout.split(b"\n")
        self.assertIn(b"odd.text\ttab\\there\\nnext line \\\\ back\\rslash \"quoted\" 100%", lines)
        self.assertIn(b"odd.items_count\t1", lines)
        self.assertIn(b"odd.items_count\t2", lines)
        self.assertIn(b"odd.bytes\t" + ODD_BYTES, lines)
        self.assertTrue(all(line.count(b"\t") == 1 for line in lines if line), lines)


class Terminal(unittest.TestCase):
    """The human report and progress through a real pseudo-terminal."""

    def through_terminal(self, env, *args):
        command = " ".join("'%s'" % part for part in host_command(ARGS.root, "run", *args))
        environment = dict(os.environ)
        environment.pop("NO_COLOR", None)
        environment.update(env)
        result = subprocess.run(["script", "-qefc", command, "/dev/null"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=environment, timeout=120)
        return result.returncode, result.stdout.decode("utf-8", "replace")

    def test_colour_and_progress_on_a_terminal(self):
        status, text = self.through_terminal({"TERM": "xterm"})
        self.assertEqual(status, 0, text)
        self.assertIn("\x1b[32m", text)           # green marks
        self.assertIn("[1/2] fixture-machine done, running fixture-odd", text)
        self.assertIn("Fixture OS 1.0", text)
        self.assertIn("16.0 GiB", text)
        self.assertIn("Physical memory", text)
        self.assertRegex(text, r"Result: .*OK")

    def test_colour_rules(self):
        rows = [({"TERM": "xterm", "NO_COLOR": "1"}, (), False, True),
                ({"TERM": "xterm", "NO_COLOR": ""}, (), True, True),
                ({"TERM": "dumb"}, (), False, False),
                ({"TERM": "dumb"}, ("--color=always",), True, False),
                ({"TERM": "xterm"}, ("--color=never",), False, True)]
        for env, args, colour, progress in rows:
            with self.subTest(env=env, args=args):
                status, text = self.through_terminal(env, *args)
                self.assertEqual(status, 0, text)
                self.assertEqual("\x1b[32m" in text, colour, text)
                self.assertEqual("running fixture-odd" in text, progress, text)

    def test_nothing_of_it_when_piped(self):
        result = run("run", env={"TERM": "xterm"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"\x1b", result.stdout)
        self.assertEqual(result.stderr, b"")
        text = result.stdout.decode("utf-8")
        self.assertIn("fixture-odd", text)
        self.assertIn("tab\\there\\nnext line", text)   # control characters shown escaped
        self.assertIn("1.23 MB/s", text)
        self.assertIn("3200 MT/s", text)                # a memory speed, as modules are sold
        self.assertIn("minimum 4.00 GiB, recommended 8.00 GiB, tolerance 5.0 %", text)
        self.assertEqual(text.strip().splitlines()[-1][:len("Result: OK")], "Result: OK")


class Prometheus(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="ulmora-prom-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.path = os.path.join(self.folder, "ulmora.prom")
        result = run("run", "--prometheus", self.path, "--json",
                     env={"ULMORA_FIXTURE_ANSWER": "1"})
        self.assertEqual(result.returncode, 1, result.stderr)
        with open(self.path, encoding="utf-8") as handle:
            self.text = handle.read()

    def test_promtool_accepts_it(self):
        check = subprocess.run(["promtool", "check", "metrics"], input=self.text.encode(),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(check.returncode, 0, check.stdout.decode() + self.text)
        for sample in ["ulmora_info{version=", "ulmora_memory_total_bytes 17179869184",
                       'ulmora_probe_duration_seconds{probe="fixture-odd"}',
                       'ulmora_requirement_status{judge="Fixture",requirement="memory.total",tier="minimum"} 1',
                       'ulmora_requirement_status{judge="Fixture",requirement="memory.total",tier="recommended"} 0',
                       'ulmora_odd_items{index="1"} 2',
                       "ulmora_memory_module0_speed_transfers_per_second 3200000000",
                       "ulmora_answer 1", "ulmora_last_run_timestamp_seconds "]:
            self.assertIn(sample, self.text)
        self.assertEqual(os.listdir(self.folder), ["ulmora.prom"])  # no temporary left

    def test_node_exporter_serves_it(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        exporter = subprocess.Popen(
            ["prometheus-node-exporter", "--web.listen-address=127.0.0.1:%d" % port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + self.folder],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            body = None
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and body is None:
                try:
                    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port,
                                                timeout=5) as response:
                        body = response.read().decode("utf-8")
                except OSError:
                    time.sleep(0.2)
            self.assertIsNotNone(body, "node_exporter did not answer")
            self.assertRegex(body, r"(?m)^node_textfile_scrape_error 0$")
            self.assertRegex(body, r"(?m)^ulmora_answer 1$")
            self.assertIn("ulmora_memory_total_bytes 1.7179869184e+10", body)
        finally:
            exporter.terminate()
            try:
                exporter.wait(timeout=10)
            except subprocess.TimeoutExpired:
                exporter.kill()
                exporter.wait(timeout=10)


class ExitStatus(unittest.TestCase):
    """Every exit status from a real situation."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="ulmora-exit-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_judges_answer(self):
        for answer in ["0", "1", "2", "3"]:
            with self.subTest(answer=answer):
                result = run("run", env={"ULMORA_FIXTURE_ANSWER": answer})
                self.assertEqual(result.returncode, int(answer), result.stderr)

    def test_usage_error_is_one_line_and_a_hint(self):
        for args in [("--bogus",), ("run", "--format=xml"), ("run", "--json", "--plain"),
                     ("run", "--timeout", "nan"), ("run", "--probe-timeout=-1"),
                     ("run", "--timeout", "1e10")]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 64)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 2, lines)
                self.assertIn("ulmora --help", lines[1])
                self.assertEqual(result.stdout, b"")

    def test_throwing_plug_ins(self):
        log = os.path.join(self.folder, "run.log")
        rows = [({"ULMORA_FIXTURE_THROW": "std"},
                 "during the probe 'fixture-odd' (probe 2 of 2, after 'fixture-machine')",
                 "the odd probe gave up"),
                ({"ULMORA_FIXTURE_THROW": "other"}, "during the probe 'fixture-odd'",
                 "not a std::exception"),
                ({"ULMORA_FIXTURE_JUDGE_THROW": "1"}, "while the judges were judging",
                 "the fixture judge refused")]
        for env, where, what in rows:
            with self.subTest(env=env):
                result = run("run", "--log=" + log, env=env)
                self.assertEqual(result.returncode, 70, result.stderr)
                message = result.stderr.decode()
                self.assertIn(where, message)
                self.assertIn(what, message)
                with open(log, encoding="utf-8") as handle:
                    logged = handle.read()
                # Complete up to the failure: the first probe's success, then ours.
                self.assertIn("Name=fixture-machine Version=2) ran with success.", logged)
                self.assertIn(what, logged)

    def test_stdout_full(self):
        with open("/dev/full", "wb") as full:
            result = run("run", "--json", stdout=full)
        self.assertEqual(result.returncode, 74, result.stderr)
        self.assertIn(b"cannot write the report", result.stderr)

    def test_unwritable_log_stops_before_running(self):
        result = run("run", "--log", os.path.join(self.folder, "missing", "run.log"))
        self.assertEqual(result.returncode, 74)
        self.assertIn(b"cannot open the log file", result.stderr)
        self.assertEqual(result.stdout, b"")

    def test_no_modules(self):
        empty = os.path.join(self.folder, "empty")
        os.mkdir(empty)
        shutil.copy2(os.path.join(ARGS.root, ARGS.exe), empty)
        result = run("run", root=empty)
        self.assertEqual(result.returncode, 66, result.stderr)
        self.assertIn(("looked for *.tst and *.intr in " + os.path.realpath(empty)).encode(),
                      result.stderr)

    def test_folder_others_can_write(self):
        root = copy_tree(self.folder)
        probes = os.path.join(root, "probes")
        os.chmod(probes, 0o777)
        result = run("run", root=root)
        self.assertEqual(result.returncode, 66, result.stderr)
        self.assertIn((os.path.realpath(probes) + "/ can be written by other users").encode(),
                      result.stderr)
        self.assertEqual(result.stdout, b"")
        allowed = run("--allow-insecure-modules", "run", root=root)
        self.assertEqual(allowed.returncode, 0, allowed.stderr)

    def test_module_that_does_not_load(self):
        root = copy_tree(self.folder)
        broken = os.path.join(root, "probes", "broken.tst")
        with open(os.path.join(root, "probes", "fixture-machine.tst"), "rb") as good:
            data = good.read()
        with open(broken, "wb") as handle:
            handle.write(data[:200])
        result = run("run", root=root)
        self.assertEqual(result.returncode, 70, result.stderr)
        message = result.stderr.decode()
        self.assertIn("cannot load the module " + os.path.realpath(broken), message)
        self.assertRegex(message, r"broken\.tst: .+")   # the loader's reason
        self.assertIn("move it out of that folder", message)

    def test_version(self):
        result = run("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(),
                         r"^ulmora \d+\.\d+\.\d+\nlibrary Ulmora \d+\.\d+\nplug-in API 110\n$")


def windows():
    return bool(ARGS.emulator)


def crash_name(what):
    """How the supervisor names a crash of the fixture's kind on this system."""
    if windows():
        return {"crash": "access violation, exception 0xC0000005",
                "abort": "abort, exception 0x40000015"}[what]
    return {"crash": "SIGSEGV", "abort": "SIGABRT"}[what]


def windows_path(path):
    """A path of this machine as a program under Wine sees it."""
    return "Z:" + path.replace("/", "\\")


def plain_escaped(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


class Supervisor(unittest.TestCase):
    """Plug-ins that crash, abort, exit, hang or print, in the worker process
    that the command supervises: every format names the plug-in and how it
    ended, the exit status is 70 (3 for the plug-in line), and the
    Prometheus file is left as it was. The fixture folder (--faults-root)
    holds fixture-machine, fixture-faulty (which needs it) and the judges
    fixture-judge and fixture-second, in that order."""

    # (case, environment, extra arguments, message, kind, plug-in, after,
    # probes that completed)
    FAULTS = [
        ("crash", {"ULMORA_FIXTURE_FAULT": "fixture-faulty:crash"}, [],
         "probe 'fixture-faulty' crashed (%s) after 'fixture-machine'", "crash",
         ("probe", "fixture-faulty"), "fixture-machine", ["fixture-machine"]),
        ("abort", {"ULMORA_FIXTURE_FAULT": "fixture-faulty:abort"}, [],
         "probe 'fixture-faulty' crashed (%s) after 'fixture-machine'", "crash",
         ("probe", "fixture-faulty"), "fixture-machine", ["fixture-machine"]),
        ("exit(0)", {"ULMORA_FIXTURE_FAULT": "fixture-faulty:exit"}, [],
         "probe 'fixture-faulty' ended the process with exit status 0 after 'fixture-machine'",
         "exit", ("probe", "fixture-faulty"), "fixture-machine", ["fixture-machine"]),
        ("probe timeout", {"ULMORA_FIXTURE_FAULT": "fixture-faulty:hang"}, ["--probe-timeout", "1"],
         "probe 'fixture-faulty' ran past the probe timeout (1 s) after 'fixture-machine' and "
         "was stopped", "probe-timeout", ("probe", "fixture-faulty"), "fixture-machine",
         ["fixture-machine"]),
        ("run timeout", {"ULMORA_FIXTURE_FAULT": "fixture-faulty:hang"},
         ["--timeout", "1.5", "--probe-timeout", "0"],
         "the run passed its timeout (1.5 s) in probe 'fixture-faulty' after 'fixture-machine' "
         "and was stopped", "timeout", ("probe", "fixture-faulty"), "fixture-machine",
         ["fixture-machine"]),
        ("the first probe", {"ULMORA_FIXTURE_FAULT": "fixture-machine:crash"}, [],
         "probe 'fixture-machine' crashed (%s)", "crash", ("probe", "fixture-machine"), None, []),
        ("a judge", {"ULMORA_FIXTURE_FAULT": "fixture-second:crash"}, [],
         "judge 'fixture-second' crashed (%s) after 'fixture-judge'", "crash",
         ("judge", "fixture-second"), "fixture-judge", ["fixture-machine", "fixture-faulty"]),
        ("an entry point", {"ULMORA_FIXTURE_ENTRY_FAULT": "crash"}, [],
         "the module %s crashed (%s) while being loaded", "crash",
         ("module", "fixture-faulty.tst"), None, []),
    ]

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="ulmora-supervisor-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def run_faults(self, *args, env=None):
        return run(*args, root=ARGS.faults_root, env=env, timeout=30)

    def expected(self, row):
        case, _, _, message, _, plugin, _, _ = row
        if case == "an entry point":
            # The library names a module by the folder it searched: the real
            # one, and on Windows lower-cased.
            path = os.path.realpath(os.path.join(ARGS.faults_root, "probes", "fixture-faulty.tst"))
            if windows():
                path = windows_path(path).lower()
            return message % (path, crash_name("crash"))
        if case in ("crash", "the first probe", "a judge"):
            return message % crash_name("crash")
        if case == "abort":
            return message % crash_name("abort")
        return message

    def test_every_format_names_the_plugin_and_how_it_ended(self):
        import jsonschema
        with open(ARGS.schema, encoding="utf-8") as handle:
            schema = json.load(handle)
        for row in self.FAULTS:
            case, env, extra, _, kind, plugin, after, completed = row
            message = self.expected(row)
            with self.subTest(case=case, format="human"):
                result = self.run_faults("run", *extra, env=env)
                self.assertEqual(result.returncode, 70, result.stderr)
                out = result.stdout.decode("utf-8")
                self.assertIn("The run did not finish: " + message + "\n", out)
                self.assertIn("Result: UNKNOWN - the run did not finish: " + message + "; ", out)
                self.assertIn(("ulmora: " + message + "\n").encode(),
                              result.stderr.replace(b"\r\n", b"\n"))
            with self.subTest(case=case, format="json"):
                result = self.run_faults("run", "--json", *extra, env=env)
                self.assertEqual(result.returncode, 70, result.stderr)
                document = json.loads(result.stdout)
                jsonschema.validate(document, schema)
                failure = document["failure"]
                self.assertEqual((failure["message"], failure["kind"]), (message, kind))
                self.assertEqual(failure["plugin"]["kind"], plugin[0])
                self.assertTrue(failure["plugin"]["name"].endswith(plugin[1]), failure)
                self.assertEqual(failure["after"], after)
                self.assertEqual((document["status"], document["answer"]), ("UNKNOWN", 3))
                self.assertEqual([p["name"] for p in document["probes"]], completed)
            with self.subTest(case=case, format="plain"):
                result = self.run_faults("run", "--plain", *extra, env=env)
                self.assertEqual(result.returncode, 70, result.stderr)
                lines = result.stdout.split(b"\n")
                self.assertIn(b"ulmora.failure.message\t" + plain_escaped(message).encode(), lines)
                self.assertIn(b"ulmora.failure.kind\t" + kind.encode(), lines)
            with self.subTest(case=case, format="plugin"):
                result = self.run_faults("run", "--format=plugin", *extra, env=env)
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertTrue(result.stdout.decode("utf-8").startswith(
                    "ULMORA UNKNOWN - the run did not finish: " + message + " | "), result.stdout)
            with self.subTest(case=case, format="prometheus"):
                textfile = os.path.join(self.folder, "ulmora.prom")
                with open(textfile, "w", encoding="utf-8") as handle:
                    handle.write("ulmora_answer 0\n")
                result = self.run_faults("run", "--prometheus", textfile, *extra, env=env)
                self.assertEqual(result.returncode, 70, result.stderr)
                with open(textfile, encoding="utf-8") as handle:
                    self.assertEqual(handle.read(), "ulmora_answer 0\n")
                self.assertEqual(os.listdir(self.folder), ["ulmora.prom"])

    def test_capture_survives_a_probe_that_crashes_or_hangs(self):
        if windows():
            self.skipTest("capture is for the Linux probes, which read files")
        for case, fault, extra, message in [
                ("crash", "fixture-faulty:crash", [],
                 "probe 'fixture-faulty' crashed (%s) after 'fixture-machine'" % crash_name("crash")),
                ("exit(0)", "fixture-faulty:exit", [],
                 "probe 'fixture-faulty' ended the process with exit status 0 after 'fixture-machine'"),
                ("a judge that would crash", "fixture-second:crash", [], None)]:
            with self.subTest(case=case):
                folder = os.path.join(self.folder, "capture-" + str(abs(hash(case))))
                result = self.run_faults("capture", folder, *extra, env={"ULMORA_FIXTURE_FAULT": fault})
                stderr = result.stderr.decode("utf-8", "replace")
                if message is None:
                    # A capture loads no judge: the judge's crash never comes.
                    self.assertEqual(result.returncode, 0, stderr)
                    self.assertIn("ulmora: captured ", stderr)
                    self.assertTrue(os.path.exists(os.path.join(folder, "README.txt")))
                else:
                    self.assertEqual(result.returncode, 70, stderr)
                    self.assertIn("ulmora: " + message + "\n", stderr)
                    self.assertIn("the capture is incomplete", stderr)
                    self.assertFalse(os.path.exists(os.path.join(folder, "README.txt")))

    def test_the_log_is_complete_up_to_the_failure(self):
        log = os.path.join(self.folder, "run.log")
        result = self.run_faults("run", "--log=" + log,
                                 env={"ULMORA_FIXTURE_FAULT": "fixture-faulty:crash"})
        self.assertEqual(result.returncode, 70, result.stderr)
        with open(log, encoding="utf-8", errors="replace") as handle:
            lines = handle.read().splitlines()
        self.assertTrue(any("Name=fixture-machine Version=2) ran with success." in line
                            for line in lines), lines)
        self.assertTrue(lines[-1].endswith(
            "-ulmora- probe 'fixture-faulty' crashed (%s) after 'fixture-machine'"
            % crash_name("crash")), lines)

    def test_what_plugins_print_goes_to_stderr(self):
        env = {"ULMORA_FIXTURE_FAULT": "fixture-faulty:stdout"}
        for args in [(), ("--json",), ("--plain",), ("--format=plugin",)]:
            with self.subTest(args=args):
                result = self.run_faults("run", *args, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn(b"text from fixture-faulty", result.stdout)
                self.assertIn(b"text from fixture-faulty on stdout", result.stderr)
                if args == ("--json",):
                    self.assertEqual(json.loads(result.stdout)["status"], "OK")
        result = self.run_faults("list", "--json", env={"ULMORA_FIXTURE_ENTRY_FAULT": "stdout"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["schema"], "ulmora.modules/1")
        self.assertIn(b"text from the entry point of fixture-faulty", result.stderr)

    def test_module_commands_survive_a_module_that_ends_its_loader(self):
        faulty = os.path.join("probes", "fixture-faulty.tst")
        for fault, error, how in [("crash", "Crashed", "crashed (%s)" % crash_name("crash")),
                                  ("exit", "Exited", "ended the process with exit status 0")]:
            env = {"ULMORA_FIXTURE_ENTRY_FAULT": fault}
            reason = "the module %s while being loaded" % how
            with self.subTest(fault=fault, command="list"):
                result = self.run_faults("list", env=env)
                self.assertEqual(result.returncode, 1, result.stderr)
                text = result.stdout.decode("utf-8").replace("\\", "/")
                self.assertIn("probes/fixture-faulty.tst  (probe, cannot be loaded: %s)\n"
                              "  reason: %s\n" % (error, reason), text)
                for other in ["fixture-machine  id", "fixture-judge  id", "fixture-second  id"]:
                    self.assertIn(other, text)
            with self.subTest(fault=fault, command="list --json"):
                result = self.run_faults("list", "--json", env=env)
                self.assertEqual(result.returncode, 1, result.stderr)
                modules = {m["path"].replace("\\", "/"): m
                           for m in json.loads(result.stdout)["modules"]}
                self.assertEqual(len(modules), 4, modules)
                entry = modules["probes/fixture-faulty.tst"]
                self.assertEqual((entry["loaded"], entry["error"], entry["reason"]),
                                 (False, error, reason))
                self.assertTrue(modules["judges/b/fixture-second.intr"]["loaded"])
            with self.subTest(fault=fault, command="inspect"):
                path = os.path.join(ARGS.faults_root, faulty)
                result = self.run_faults("inspect", windows_path(path) if windows() else path,
                                         env=env)
                self.assertEqual(result.returncode, 1, result.stderr)
                text = result.stdout.decode("utf-8")
                self.assertIn("loads: no (%s)\nreason: %s\n" % (error, reason), text)
            with self.subTest(fault=fault, command="graph"):
                result = self.run_faults("graph", env=env)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"fixture-faulty.tst cannot be loaded (" + reason.encode(),
                              result.stderr)
                self.assertIn(b'label="run order: fixture-machine, fixture-judge, fixture-second"',
                              result.stdout)

    def test_the_worker_goes_with_a_killed_supervisor(self):
        """A monitoring agent's own timeout kills ulmora with SIGKILL: the
        worker, with its hung probe, must not live on."""
        if windows():
            self.skipTest("the process tree under Wine is Wine's")
        environment = dict(os.environ, ULMORA_FIXTURE_FAULT="fixture-faulty:hang")
        supervisor = subprocess.Popen(
            host_command(ARGS.faults_root, "run", "--timeout", "0", "--probe-timeout", "0"),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
        children = "/proc/%d/task/%d/children" % (supervisor.pid, supervisor.pid)
        workers = []
        deadline = time.monotonic() + 20
        while not workers and time.monotonic() < deadline:
            with open(children) as handle:
                workers = [int(pid) for pid in handle.read().split()]
            time.sleep(0.05)
        supervisor.kill()
        supervisor.wait(timeout=20)
        self.assertTrue(workers, "no worker process was started")
        deadline = time.monotonic() + 20
        while os.path.exists("/proc/%d" % workers[0]) and time.monotonic() < deadline:
            with open("/proc/%d/stat" % workers[0]) as handle:
                if handle.read().rsplit(")", 1)[1].split()[0] == "Z":
                    break   # ended, waiting to be reaped by init
            time.sleep(0.05)
        alive = os.path.exists("/proc/%d" % workers[0])
        if alive:
            with open("/proc/%d/stat" % workers[0]) as handle:
                alive = handle.read().rsplit(")", 1)[1].split()[0] != "Z"
        if alive:
            os.kill(workers[0], signal.SIGKILL)
        self.assertFalse(alive, "the worker outlived its supervisor")

    def test_a_stopped_disk_probe_leaves_no_scratch_file(self):
        if not ARGS.bundled_root:
            self.skipTest("no folder of bundled modules given")
        root = os.path.join(self.folder, "ulmora")
        os.makedirs(os.path.join(root, "probes"))
        shutil.copy2(os.path.join(ARGS.bundled_root, ARGS.exe), root)
        for probe in ["storage", "disk-speed"]:
            shutil.copy2(os.path.join(ARGS.bundled_root, "probes", probe + ".tst"),
                         os.path.join(root, "probes"))
        scratch = os.path.join(self.folder, "tmp")
        os.mkdir(scratch)
        before = sorted(os.listdir(root))
        # Far below what writing and syncing 64 MiB takes: the worker is
        # ended in the middle of the disk probe.
        result = run("run", "--json", "--probe-timeout", "0.02", root=root,
                     env={"TMPDIR": scratch, "HOME": self.folder}, timeout=60)
        self.assertEqual(result.returncode, 70, result.stderr)
        failure = json.loads(result.stdout)["failure"]
        self.assertEqual(failure["kind"], "probe-timeout", failure)
        self.assertIn(failure["plugin"]["name"], ["storage", "disk-speed"], failure)
        self.assertEqual(sorted(os.listdir(root)), before)
        self.assertEqual(os.listdir(scratch), [])


class Install(unittest.TestCase):
    """The installed layout: the executable beside its modules, bin/ulmora a
    relative link that the library resolves before it searches."""

    def test_installed_host_finds_its_modules_through_the_link(self):
        if not ARGS.build_dir:
            self.skipTest("no build folder given")
        prefix = tempfile.mkdtemp(prefix="ulmora-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        # An earlier version's requirements judge, in the folder it had: it
        # would load first and keep the new one out.
        old = os.path.join(prefix, "lib", "ulmora", "judges", "2-requirements")
        os.makedirs(old)
        with open(os.path.join(old, "requirements.intr"), "wb") as handle:
            handle.write(b"an earlier version")
        install = subprocess.run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix", prefix],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(install.returncode, 0, install.stdout.decode())
        link = os.path.join(prefix, "bin", "ulmora")
        self.assertEqual(os.readlink(link), "../lib/ulmora/ulmora")
        self.assertTrue(os.path.isdir(os.path.join(prefix, "lib", "ulmora", "probes")))
        self.assertEqual(sorted(os.listdir(os.path.join(prefix, "lib", "ulmora", "judges"))),
                         ["1-score", "9-requirements"])
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "man", "man1", "ulmora.1")))
        # A module dropped into bin/ must not be picked up: only the real
        # executable's folder is searched.
        shutil.copy2(os.path.join(ARGS.root, "probes", "fixture-odd.tst"),
                     os.path.join(prefix, "bin"))
        result = subprocess.run([link, "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=120)
        self.assertIn(result.returncode, range(0, 64), result.stderr)
        names = [p["name"] for p in json.loads(result.stdout)["probes"]]
        self.assertTrue(names, result.stderr)
        self.assertNotIn("fixture-odd", names)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--faults-root", required=True)
    parser.add_argument("--bundled-root", default="")
    parser.add_argument("--schema", required=True)
    parser.add_argument("--exe", default="ulmora")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--only", default="")
    parser.add_argument("--build-dir", default="")
    parser.add_argument("--cmake", default="cmake")
    ARGS, rest = parser.parse_known_args()
    loader = unittest.TestLoader()
    if rest:
        # Named classes or cases only: cli_test.py ... Supervisor
        suite = loader.loadTestsFromNames(rest, sys.modules[__name__])
    elif ARGS.only == "windows":
        suite = unittest.TestSuite([loader.loadTestsFromTestCase(Json),
                                    loader.loadTestsFromTestCase(MonitoringPlugin),
                                    loader.loadTestsFromTestCase(Supervisor)])
    else:
        suite = loader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
