#!/usr/bin/env python3
"""Whole verdicts through real `ulmora run` processes: the bundled score and
requirements judges in their folders, a third party's judge (load-ceiling,
tests/fixtures/verdicts) placed where docs/judges.md says, and a feed probe
whose results each case writes (tests/fixtures/judges/FeedProbe.cpp). Every
report format must say which judges did not run, show an upper limit, and
carry every finding; promtool checks the textfile, of the real bundled
probes too.

Usage: verdicts_test.py --root DIR --schema FILE --exe NAME
                        [--bundled-root DIR] [--emulator A,B] [TEST...]
"""
import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
GIB = 1024 ** 3


def windows():
    return bool(ARGS.emulator)


def native_path(path):
    """A path of this machine as the program under test sees it."""
    return "Z:" + path.replace("/", "\\") if windows() else path


def strong_machine(load=0.5):
    """Results well above the requirements judge's default profile."""
    return [("cpu.logical_count", "8"), ("cpu.physical_count", "4"),
            ("memory.total_bytes", str(16 * GIB)),
            ("storage.program.available_bytes", str(100 * GIB)),
            ("storage.temp.available_bytes", str(100 * GIB)),
            ("system.process.bits", "64"), ("cpu.features", "sse2"),
            ("compute.integer.single_thread_ops_per_second", "8e9"),
            ("memory.bandwidth.triad_bytes_per_second", "4e10"),
            ("disk.sequential_write_bytes_per_second", "2e9"),
            ("load.per_cpu_ratio", str(load)), ("load.one_minute_ratio", str(load * 8))]


def with_value(feed, key, value):
    return [(k, value if k == key else v) for k, v in feed]


class Ulmora:
    """One installed copy of ulmora with its own settings store and feed."""

    def __init__(self, cleanup, root):
        self.root = root
        self.folder = tempfile.mkdtemp(prefix="ulmora-verdicts-")
        cleanup(shutil.rmtree, self.folder, True)
        self.feed = os.path.join(self.folder, "feed.txt")
        self.env = dict(os.environ)
        self.env.pop("NO_COLOR", None)
        self.env.update({"HOME": self.folder, "XDG_CONFIG_HOME": self.folder,
                         "ULMORA_JUDGE_FEED": native_path(self.feed)})

    def write_feed(self, feed):
        with open(self.feed, "w", encoding="utf-8") as handle:
            handle.writelines("%s\t%s\n" % entry for entry in feed)

    def run(self, *args):
        command = [os.path.join(self.root, ARGS.exe)] + list(args)
        if ARGS.emulator:
            command = ARGS.emulator.split(",") + command
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=self.env, timeout=120)

    def every_format(self, *run_args):
        """The run in each format: {format: (exit status, text)}."""
        reports = {}
        for name, args in [("human", ()), ("json", ("--json",)), ("plain", ("--plain",)),
                           ("plugin", ("--format=plugin",))]:
            result = self.run("run", *run_args, *args)
            reports[name] = (result.returncode, result.stdout.decode("utf-8"))
        textfile = os.path.join(self.folder, "ulmora.prom")
        result = self.run("run", *run_args, "--prometheus", native_path(textfile))
        with open(textfile, encoding="utf-8") as handle:
            reports["prometheus"] = (result.returncode, handle.read())
        page = os.path.join(self.folder, "ulmora.html")
        result = self.run("run", *run_args, "--html", native_path(page))
        with open(page, encoding="utf-8") as handle:
            reports["html"] = (result.returncode, handle.read())
        return reports


def copy_root(folder):
    target = os.path.join(folder, "ulmora")
    shutil.copytree(ARGS.root, target, symlinks=True)
    return target


def promtool(test, text):
    check = subprocess.run(["promtool", "check", "metrics"], input=text.encode(),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    test.assertEqual(check.returncode, 0, check.stdout.decode() + text)


class SkippedJudges(unittest.TestCase):
    """A judge's non-zero answer ends the pass; every format names the judges
    that did not run and why, and a judge placed as the docs say runs."""

    def check(self, ulmora, feed, status, ran, skipped):
        ulmora.write_feed(feed)
        reports = ulmora.every_format()
        words = ["skipped: %s (%s)" % entry for entry in skipped]
        with self.subTest(format="human"):
            code, text = reports["human"]
            self.assertEqual(code, status, text)
            for line in words:
                self.assertIn("\n" + line + "\n", text)
                self.assertIn(line, text.splitlines()[-1])   # the Result line
            self.assertEqual(text.count("skipped: "), 2 * len(words), text)
        with self.subTest(format="json"):
            code, text = reports["json"]
            self.assertEqual(code, status, text)
            document = json.loads(text)
            self.assertEqual([(j["name"], j["reason"]) for j in document["skipped_judges"]],
                             skipped)
            for judge in document["skipped_judges"]:
                self.assertEqual(judge["after"], re.match(r"after (\S+) answered", judge["reason"])[1])
            titles = {"score": "Score", "load-ceiling": "Load ceiling",
                      "requirements": "Requirements"}
            self.assertEqual([j["title"] for j in document["judges"]], [titles[r] for r in ran])
            self.assertEqual(document["answer"], status)
        with self.subTest(format="plain"):
            code, text = reports["plain"]
            self.assertEqual(code, status, text)
            lines = [line[len("ulmora.skipped_judge\t"):] for line in text.splitlines()
                     if line.startswith("ulmora.skipped_judge\t")]
            self.assertEqual(lines, ["%s (%s)" % entry for entry in skipped])
        with self.subTest(format="plugin"):
            code, text = reports["plugin"]
            self.assertEqual(code, status, text)
            summary = text.split(" | ")[0]
            for line in words:
                self.assertIn("; " + line, summary)
            if not words:
                self.assertNotIn("skipped", summary)
        with self.subTest(format="prometheus"):
            code, text = reports["prometheus"]
            self.assertEqual(code, status, text)
            promtool(self, text)
            names = ["score", "load-ceiling", "requirements"]
            gone = [name for name, _ in skipped]
            for name in names:
                self.assertIn('ulmora_judge_ran{judge="%s"} %d\n' % (name, name not in gone), text)
        with self.subTest(format="html"):
            code, text = reports["html"]
            self.assertEqual(code, status, text)
            shown = re.findall(r'<p class="problem skipped" data-judge="[^"]*">([^<]*)</p>', text)
            self.assertEqual(shown, [html.escape(line, quote=True) for line in words])
        return reports

    def test_placed_as_documented_the_third_party_judge_runs(self):
        ulmora = Ulmora(self.addCleanup, ARGS.root)
        self.check(ulmora, strong_machine(), 0, ["score", "load-ceiling", "requirements"], [])
        # The requirements judge fails the machine; the ceiling still judged.
        weak = with_value(strong_machine(), "memory.total_bytes", str(2 * GIB))
        self.check(ulmora, weak, 2, ["score", "load-ceiling", "requirements"], [])

    def test_its_non_zero_answer_skips_the_requirements_judge_and_says_so(self):
        ulmora = Ulmora(self.addCleanup, ARGS.root)
        self.check(ulmora, strong_machine(load=3.0), 2, ["score", "load-ceiling"],
                   [("requirements", "after load-ceiling answered 2")])

    def test_in_process_and_through_the_worker_alike(self):
        """The worker sends which judges answered to the command over the
        pipe; a run inside the command reads the same from its log."""
        ulmora = Ulmora(self.addCleanup, ARGS.root)
        ulmora.write_feed(strong_machine(load=3.0))
        documents = [json.loads(ulmora.run("run", "--json", *extra).stdout)
                     for extra in [(), ("--in-process",)]]
        for document in documents:
            self.assertEqual(document["skipped_judges"], [
                {"name": "requirements", "reason": "after load-ceiling answered 2", "after": "load-ceiling"}])
            self.assertEqual(document["judges"][1]["findings"][0]["maximum"], 1.5)

    def test_a_judge_placed_after_the_requirements_judge_is_reported_as_skipped(self):
        root = copy_root(tempfile.mkdtemp(prefix="ulmora-placement-"))
        self.addCleanup(shutil.rmtree, os.path.dirname(root), True)
        judges = os.path.join(root, "judges")
        os.rename(os.path.join(judges, "5-load-ceiling"), os.path.join(judges, "99-load-ceiling"))
        ulmora = Ulmora(self.addCleanup, root)
        weak = with_value(strong_machine(), "memory.total_bytes", str(2 * GIB))
        self.check(ulmora, weak, 2, ["score", "requirements"],
                   [("load-ceiling", "after requirements answered 2")])
        # With every requirement met it runs after all.
        self.check(ulmora, strong_machine(), 0, ["score", "requirements", "load-ceiling"], [])


class FleetRules(unittest.TestCase):
    """docs/fleet.md's alerting rules over the textfile of a real run whose
    third-party judge ended the pass: promtool checks them and evaluates
    them, so that the docs name the metrics the textfile has."""

    def test_the_documented_alerts_fire(self):
        with open(os.path.join(os.path.dirname(TESTS), "docs", "fleet.md"), encoding="utf-8") as handle:
            guide = handle.read()
        rules = re.search(r"```yaml\n(groups:.*?)```", guide, re.S).group(1)
        ulmora = Ulmora(self.addCleanup, ARGS.root)
        ulmora.write_feed(strong_machine(load=3.0))
        textfile = ulmora.every_format()["prometheus"][1]
        series = []
        for line in textfile.splitlines():
            if line.startswith("#"):
                continue
            name, value = line.rsplit(" ", 1)
            name = name[:-1] + ',instance="m1"}' if name.endswith("}") else name + '{instance="m1"}'
            if not name.startswith("ulmora_last_run_timestamp_seconds"):
                series.append({"series": name, "values": "%sx500" % value})
        folder = ulmora.folder
        with open(os.path.join(folder, "rules.yml"), "w", encoding="utf-8") as handle:
            handle.write(rules)
        check = subprocess.run(["promtool", "check", "rules", os.path.join(folder, "rules.yml")],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(check.returncode, 0, check.stdout.decode())

        def alert(name, labels, **annotations):
            return {"eval_time": "7h", "alertname": name,
                    "exp_alerts": [{"exp_labels": dict(labels, instance="m1"),
                                    "exp_annotations": annotations}]}
        tests = {"rule_files": ["rules.yml"], "evaluation_interval": "1m", "tests": [{
            "interval": "1m", "input_series": series, "alert_rule_test": [
                alert("UlmoraBelowMinimum", {"severity": "critical"},
                      summary="m1 is below the minimum profile",
                      description="ulmora answered 2; run `ulmora` on the machine for the reasons."),
                alert("UlmoraJudgeSkipped", {"severity": "warning", "judge": "requirements"},
                      summary="the requirements judge did not run on m1"),
                alert("UlmoraProbeIncomplete", {"severity": "info", "probe": "feed", "status": "ok"},
                      summary="probe feed on m1 is not complete; `ulmora` names what is missing"),
                {"eval_time": "7h", "alertname": "UlmoraBelowRecommended", "exp_alerts": []},
            ]}]}
        with open(os.path.join(folder, "tests.yml"), "w", encoding="utf-8") as handle:
            json.dump(tests, handle)   # JSON is YAML
        run = subprocess.run(["promtool", "test", "rules", os.path.join(folder, "tests.yml")],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout.decode())


class UpperLimits(unittest.TestCase):
    """A finding above its maximum: its own mark, a JSON field, a plug-in
    range that alerts above the limit, and a Prometheus series; and every
    finding, with a threshold or not, in the textfile and the perfdata."""

    @classmethod
    def setUpClass(cls):
        ulmora = Ulmora(cls.addClassCleanup, ARGS.root)
        ulmora.write_feed(strong_machine(load=3.0))
        cls.reports = ulmora.every_format()
        ulmora.write_feed(strong_machine(load=1.25))
        cls.within = ulmora.every_format()

    def test_human_mark_and_threshold(self):
        text = self.reports["human"][1]
        self.assertRegex(text, r"\n   HIGH  Load per CPU +300\.0 %  \(maximum 150\.0 %\)  busier than the ceiling\n")
        self.assertRegex(self.within["human"][1], r"\n    ok   Load per CPU +125\.0 %  \(maximum 150\.0 %\)\n")

    def test_json_field(self):
        judges = {j["name"]: j for j in json.loads(self.reports["json"][1])["judges"]}
        finding = judges["LoadCeiling"]["findings"][0]
        self.assertEqual((finding["key"], finding["status"]), ("load.per_cpu", "above maximum"))
        self.assertEqual((finding["measured"], finding["maximum"], finding["minimum"]), (3, 1.5, 0))
        # The bundled judges publish no maximum: 0.
        judges = {j["name"]: j for j in json.loads(self.within["json"][1])["judges"]}
        self.assertEqual({f["maximum"] for f in judges["Requirements"]["findings"]}, {0})
        self.assertEqual(judges["LoadCeiling"]["findings"][0]["status"], "met")

    def test_plugin_range_alerts_above_the_limit(self):
        perfdata = self.reports["plugin"][1].split(" | ")[1].split()
        self.assertIn("'load.per_cpu'=3;;~:1.500000", perfdata)
        self.assertIn("'load.one_minute'=24", perfdata)        # info: no thresholds
        self.assertTrue(any(item.startswith("'score.base'=") for item in perfdata), perfdata)
        within = self.within["plugin"][1].split(" | ")[1].split()
        self.assertIn("'memory.total'=17179869184B;8589934592:;4294967296:", within)

    def test_prometheus_series(self):
        text = self.reports["prometheus"][1]
        for sample in [
                'ulmora_requirement_status{judge="LoadCeiling",requirement="load.per_cpu",tier="maximum"} 0',
                'ulmora_finding_ratio{judge="LoadCeiling",finding="load.per_cpu"} 3',
                'ulmora_finding_threshold_ratio{judge="LoadCeiling",finding="load.per_cpu",tier="maximum"} 1.5',
                'ulmora_finding_ratio{judge="LoadCeiling",finding="load.one_minute"} 24',
                'ulmora_finding_score{judge="Score",finding="score.base"} ']:
            self.assertIn(sample, text)
        within = self.within["prometheus"][1]
        for sample in [
                'ulmora_requirement_status{judge="LoadCeiling",requirement="load.per_cpu",tier="maximum"} 1',
                'ulmora_finding_bytes{judge="Requirements",finding="memory.total"} 17179869184',
                'ulmora_requirement_status{judge="Requirements",requirement="memory.total",tier="minimum"} 1']:
            self.assertIn(sample, within)


class YesNoFindings(unittest.TestCase):
    """A profile with yes/no requirements, a disk's kind and an upper limit,
    given for the run only: every format shows required, yes and no; the
    plug-in line's perfdata and the Prometheus gauges carry numbers only."""

    PROFILE = ("REGEDIT4\n; yes/no test\n[HKEY_CURRENT_USER\\Software\\Ulmora\\Judges\\Requirements]\n"
               "\"uefi_boot_required\"=\"1\"\n\"tpm_present_required\"=\"1\"\n"
               "\"disk_program_kind_minimum\"=\"ssd\"\n\"battery_wear_maximum_ratio\"=\"0.3\"\n")

    @classmethod
    def setUpClass(cls):
        ulmora = Ulmora(cls.addClassCleanup, ARGS.root)
        profile = os.path.join(ulmora.folder, "yes-no.reg")
        with open(profile, "w", encoding="utf-8") as handle:
            handle.write(cls.PROFILE)
        ulmora.write_feed(strong_machine() + [
            ("firmware.boot_mode", "bios"), ("tpm.present", "true"), ("disk.program.kind", "hdd"),
            ("battery.count", "1"), ("battery0.wear_ratio", "0.5")])
        cls.reports = ulmora.every_format("--profile", native_path(profile))
        cls.profile = native_path(profile)

    def test_every_format_fails_the_machine(self):
        for name, (code, text) in self.reports.items():
            self.assertEqual(code, 2, name + ": " + text)

    def test_human(self):
        lines = self.reports["human"][1].splitlines()
        def line(label):
            found = [l for l in lines if re.match(r"^ +\S+ +" + re.escape(label) + "  ", l)]
            self.assertEqual(len(found), 1, (label, lines))
            return found[0]
        self.assertRegex(line("UEFI boot"), r"^   FAIL  UEFI boot +no  \(required\)  the machine boots through legacy BIOS$")
        self.assertRegex(line("TPM present"), r"^    ok   TPM present +yes  \(required\)$")
        self.assertRegex(line("Kind of the disk holding the program"), r"FAIL .* hdd  \(minimum ssd\)  hdd is below ssd$")
        self.assertRegex(line("Battery wear"), r"HIGH .*\(maximum .*\)")
        self.assertIn("  Profile " + self.profile + " (for this run only)", lines)

    def test_json(self):
        document = json.loads(self.reports["json"][1])
        self.assertEqual(document["profile"], self.profile)
        findings = {f["key"]: f for f in
                    {j["name"]: j for j in document["judges"]}["Requirements"]["findings"]}
        uefi, tpm, kind = findings["firmware.uefi"], findings["tpm.present"], findings["disk.program.kind"]
        self.assertEqual((uefi["status"], uefi["measured"], uefi["measured_text"], uefi["minimum"], uefi["minimum_text"]),
                         ("below minimum", None, "no", None, "required"))
        self.assertEqual((tpm["status"], tpm["measured_text"], tpm["minimum_text"]), ("met", "yes", "required"))
        self.assertEqual((kind["measured_text"], kind["minimum_text"], kind["recommended"]), ("hdd", "ssd", 0))
        self.assertNotIn("recommended_text", kind)
        self.assertEqual((findings["battery.wear"]["status"], findings["battery.wear"]["maximum"]), ("above maximum", 0.3))
        # A finding not required keeps its yes/no but no minimum word.
        self.assertEqual(findings["firmware.secure_boot.enabled"]["minimum"], 0)
        self.assertNotIn("minimum_text", findings["firmware.secure_boot.enabled"])

    def test_plugin_perfdata_holds_numbers_only(self):
        text = self.reports["plugin"][1]
        summary, perfdata = text.split(" | ")
        self.assertIn("below minimum: UEFI boot, Kind of the disk holding the program", summary)
        self.assertIn("above maximum: Battery wear", summary)
        for item in perfdata.split():
            self.assertRegex(item, r"^'[^']+'=-?[0-9.e+]+[A-Za-z%]*(;[^;]*){0,4}$")
        for key in ("firmware.uefi", "tpm.present", "disk.program.kind"):
            self.assertNotIn("'%s'=" % key, perfdata)
        self.assertIn("'battery.wear'=0.500000;;~:0.300000", perfdata)

    def test_prometheus(self):
        text = self.reports["prometheus"][1]
        for sample in ['ulmora_requirement_status{judge="Requirements",requirement="firmware.uefi",tier="minimum"} 0',
                       'ulmora_requirement_status{judge="Requirements",requirement="tpm.present",tier="minimum"} 1',
                       'ulmora_requirement_status{judge="Requirements",requirement="disk.program.kind",tier="minimum"} 0',
                       'ulmora_requirement_status{judge="Requirements",requirement="battery.wear",tier="maximum"} 0']:
            self.assertIn(sample, text)
        self.assertNotIn('finding="firmware.uefi"', text)
        promtool(self, text)

    def test_plain_names_the_profile(self):
        self.assertIn("ulmora.profile\t" + self.profile.replace("\\", "\\\\") + "\n", self.reports["plain"][1])

    def test_html(self):
        page = self.reports["html"][1]
        row = page[page.index('data-key="firmware.uefi"'):]
        row = row[:row.index("</tr>")]
        self.assertIn('<td class="measured">no</td>', row)
        self.assertIn('<td class="thresholds">required</td>', row)
        self.assertIn('<p class="profile">Judged against the profile ' + html.escape(self.profile, quote=False), page)
        row = page[page.index('data-key="disk.program.kind"'):]
        self.assertIn('<td class="thresholds">minimum ssd</td>', row[:row.index("</tr>")])


class BundledProbes(unittest.TestCase):
    """The textfile of the real bundled probes on this machine."""

    def test_promtool_accepts_it_and_devices_are_labels(self):
        if not ARGS.bundled_root:
            self.skipTest("no folder of bundled modules given")
        ulmora = Ulmora(self.addCleanup, ARGS.bundled_root)
        textfile = os.path.join(ulmora.folder, "ulmora.prom")
        result = ulmora.run("run", "--prometheus", native_path(textfile))
        self.assertIn(result.returncode, range(0, 4), result.stderr)
        with open(textfile, encoding="utf-8") as handle:
            text = handle.read()
        promtool(self, text)
        names = set(re.findall(r"(?m)^(ulmora_[a-zA-Z0-9_]+)", text))
        # No device number inside a name, no count or bits suffix.
        for name in names:
            self.assertNotRegex(name, r"(volume|device|interface|adapter|module)[0-9]", name)
            self.assertNotRegex(name, r"_(count|bits)$", name)
        self.assertRegex(text, r'(?m)^ulmora_storage_volume_available_bytes\{volume="0"\} [0-9.e+]+$')
        self.assertRegex(text, r"(?m)^ulmora_storage_volume [0-9]+$")
        self.assertRegex(text, r"(?m)^ulmora_graphics_adapter [0-9]+$")
        self.assertRegex(text, r"(?m)^ulmora_system_process_bytes (4|8)$")
        # Every probe's status, as a set of states with exactly one set.
        probes = set(re.findall(r'ulmora_probe_duration_seconds\{probe="([^"]+)"\}', text))
        self.assertGreaterEqual(len(probes), 15, text)
        for probe in probes:
            states = re.findall(r'(?m)^ulmora_probe_status\{probe="%s",status="([^"]+)"\} ([01])$'
                                % re.escape(probe), text)
            self.assertEqual(sorted(s for s, _ in states)[:3] if len(states) == 3 else None,
                             ["ok", "partial", "unsupported"], (probe, states))
            self.assertEqual([v for _, v in states].count("1"), 1, (probe, states))


class CpuFeatures(unittest.TestCase):
    """A profile that asks for what /proc/cpuinfo lists is met by the real
    cpu probe; a name no system lists is refused and named."""

    def test_every_flag_the_kernel_lists_is_present(self):
        if not ARGS.bundled_root:
            self.skipTest("no folder of bundled modules given")
        if windows():
            self.skipTest("under Wine the probe reads CPUID, which holds no word the kernel makes up "
                          "(constant_tsc); info_probes_test compares the two")
        first = {}   # the first processor's fields
        with open("/proc/cpuinfo", encoding="utf-8") as handle:
            for line in handle.read().split("\n\n")[0].splitlines():
                if ":" in line:
                    name, value = line.split(":", 1)
                    first[name.strip()] = value.split()
        flags = first.get("flags") or first.get("Features")
        if not flags:
            self.skipTest("/proc/cpuinfo lists no features here")
        ulmora = Ulmora(self.addCleanup, ARGS.bundled_root)
        wanted = ",".join(flags)
        result = ulmora.run("config", "set", "cpu_features", wanted)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = ulmora.run("run", "--json")
        self.assertIn(result.returncode, range(0, 4), result.stderr)
        (requirements,) = [j for j in json.loads(result.stdout)["judges"] if j["name"] == "Requirements"]
        (features,) = [f for f in requirements["findings"] if f["key"] == "cpu.features"]
        self.assertEqual((features["status"], features["note"]), ("met", ""), features)

        result = ulmora.run("config", "set", "cpu_features", "sse2, sha_nii, AVX9")
        self.assertEqual(result.returncode, 64, result.stderr)
        self.assertIn(b"no supported system lists sha_nii, avx9", result.stderr)
        self.assertIn(b"docs/result-keys.md", result.stderr)
        shown = ulmora.run("config", "show").stdout.decode()
        self.assertIn("cpu_features = " + wanted, shown)


class Diff(unittest.TestCase):
    """ulmora diff over two real reports: the verdicts that changed first,
    a figure only beyond the runs' combined spread, nothing unchanged."""

    def test_two_runs(self):
        ulmora = Ulmora(self.addCleanup, ARGS.root)
        figures = [("compute.integer.single_thread_relative_stddev_ratio", "0.02"),
                   ("disk.sequential_write_relative_stddev_ratio", "0.01")]
        reports = []
        for load, compute, disk in [(0.5, "8e9", "2e9"), (3.0, "7.8e9", "1.8e9")]:
            feed = with_value(with_value(strong_machine(load=load),
                                         "compute.integer.single_thread_ops_per_second", compute),
                              "disk.sequential_write_bytes_per_second", disk)
            ulmora.write_feed(feed + figures)
            result = ulmora.run("run", "--json")
            reports.append(os.path.join(ulmora.folder, "%d.json" % len(reports)))
            with open(reports[-1], "wb") as handle:
                handle.write(result.stdout)
        result = ulmora.run("diff", *map(native_path, reports), "--fail-above", "5")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout.decode().replace("\r\n", "\n"),
                         "answer  0 (OK) -> 2 (CRITICAL)\n"
                         "judge LoadCeiling answer  0 -> 2\n"
                         "judge Requirements answer  0 -> (gone)\n"
                         "judge LoadCeiling load.per_cpu status  met -> above maximum\n"
                         "judge requirements run  not skipped -> skipped (after load-ceiling answered 2)\n"
                         "disk.sequential_write_bytes_per_second  2000000000 -> 1800000000  -10.0%  "
                         "(beyond the runs' spread of 2.8%)  WORSE by more than 5%\n"
                         "load.one_minute_ratio  4 -> 24  +500.0%\n"
                         "load.per_cpu_ratio  0.5 -> 3  +500.0%\n"
                         "1 measured figure moved within the runs' spread or the --fail-above floor "
                         "(not shown)\n"
                         "1 performance figure got worse\n")


TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def python_validator(schema):
    """python3-jsonschema, with a date-time check of its own: without the
    optional rfc3339 package the library checks no date-time format."""
    import datetime
    import jsonschema
    checker = jsonschema.FormatChecker()

    @checker.checks("date-time", raises=ValueError)
    def date_time(text):
        if isinstance(text, str):
            datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")
        return True
    return jsonschema.Draft7Validator(schema, format_checker=checker)


def ajv_results(test, documents):
    """ajv's verdict on each document: [(valid, errors)]."""
    if shutil.which("node") is None or shutil.which("npm") is None:
        # CI installs Node.js (.ci/run): there a missing one is a failure.
        if os.environ.get("CI"):
            test.fail("ajv needs Node.js and npm (CI must install them: .ci/run's package list)")
        test.skipTest("ajv needs Node.js and npm, which this machine lacks (apt-get install nodejs npm)")
    if not os.path.isdir(os.path.join(TESTS, "node_modules", "ajv-formats")):
        install = subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=TESTS,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        test.assertEqual(install.returncode, 0, install.stdout.decode())
    folder = tempfile.mkdtemp(prefix="ulmora-ajv-")
    try:
        files = []
        for i, document in enumerate(documents):
            files.append(os.path.join(folder, "%d.json" % i))
            with open(files[-1], "w", encoding="utf-8") as handle:
                json.dump(document, handle)
        result = subprocess.run(["node", os.path.join(TESTS, "host", "validate_report.js"), ARGS.schema]
                                + files, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        test.assertEqual(result.returncode, 0, result.stderr.decode())
        lines = [json.loads(line) for line in result.stdout.decode().splitlines()]
        test.assertEqual([line["file"] for line in lines], files)
        return [(line["valid"], line["errors"]) for line in lines]
    finally:
        shutil.rmtree(folder, True)


class ReportSchema(unittest.TestCase):
    """docs/report.schema.json, checked by two independent validators
    (python3-jsonschema and ajv): real reports pass, and each of a table of
    broken ones fails in both."""

    @classmethod
    def setUpClass(cls):
        with open(ARGS.schema, encoding="utf-8") as handle:
            cls.schema = json.load(handle)
        cls.real = {}
        ulmora = Ulmora(cls.addClassCleanup, ARGS.root)
        weak = with_value(strong_machine(), "memory.total_bytes", str(2 * GIB))
        odd = strong_machine() + [("odd.size_bytes", "lots"), ("odd.free_bytes", "-5"),
                                  ("odd.items_count", "1"), ("odd.items_count", "many"),
                                  ("odd.offset_seconds", "-0.25"), ("odd.cold_celsius", "-12.5")]
        for name, feed in [("all met", strong_machine()), ("skipped", strong_machine(load=3.0)),
                           ("below minimum", weak), ("odd values", odd)]:
            ulmora.write_feed(feed)
            result = ulmora.run("run", "--json")
            cls.real[name] = json.loads(result.stdout)
        if ARGS.bundled_root:
            result = Ulmora(cls.addClassCleanup, ARGS.bundled_root).run("run", "--json")
            cls.real["bundled probes"] = json.loads(result.stdout)

    def test_real_reports_pass_both(self):
        validator = python_validator(self.schema)
        names = list(self.real)
        verdicts = ajv_results(self, [self.real[name] for name in names])
        for name, (valid, errors) in zip(names, verdicts):
            with self.subTest(report=name):
                self.assertEqual([e.message for e in validator.iter_errors(self.real[name])], [])
                self.assertTrue(valid, errors)

    def test_values_that_are_no_figure_are_kept_apart(self):
        (feed,) = [p for p in self.real["odd values"]["probes"] if p["name"] == "feed"]
        self.assertEqual(feed["invalid_values"], {"odd.size_bytes": "lots", "odd.free_bytes": "-5",
                                                  "odd.items_count": ["1", "many"]})
        for key in feed["invalid_values"]:
            self.assertNotIn(key, feed["values"])
        self.assertEqual((feed["values"]["odd.offset_seconds"], feed["values"]["odd.cold_celsius"]),
                         (-0.25, -12.5))
        self.assertEqual(feed["values"]["memory.total_bytes"], 16 * GIB)

    def test_broken_reports_fail_both(self):
        def finding(document):
            return document["judges"][-1]["findings"][0]

        def values(document):
            return [p for p in document["probes"] if p["name"] == "feed"][0]["values"]

        rows = [
            ("answer 2 with status OK", lambda d: d.update(answer=2, status="OK")),
            ("answer 0 with status UNKNOWN", lambda d: d.update(answer=0, status="UNKNOWN")),
            ("answer 7 with status CRITICAL", lambda d: d.update(answer=7, status="CRITICAL")),
            ("a failure with answer 0", lambda d: d.update(failure={
                "kind": "crash", "message": "m", "phase": "probes", "plugin": None, "after": None,
                "signal": "SIGSEGV", "signal_number": 11, "exception_code": None, "exit_code": None,
                "limit_seconds": None})),
            ("text under a byte count", lambda d: values(d).update({"memory.total_bytes": "lots"})),
            ("a negative byte count", lambda d: values(d).update({"memory.total_bytes": -5})),
            ("a negative count in a list", lambda d: values(d).update({"x.items_count": [1, -1]})),
            ("a negative rate", lambda d: values(d).update(
                {"compute.integer.single_thread_ops_per_second": -1e9})),
            ("a number under a text key", lambda d: values(d).update({"cpu.model": 5})),
            ("a list of one", lambda d: values(d).update({"cpu.logical_count": [8]})),
            ("a free-text finding status", lambda d: finding(d).update(status="great")),
            ("status other without its word", lambda d: finding(d).update(status="other")),
            ("a maximum that is no number", lambda d: finding(d).update(maximum="high")),
            ("the date 2026-13-45T99:99:99Z", lambda d: d["time"].update(started="2026-13-45T99:99:99Z")),
            ("the 30th of February", lambda d: d["time"].update(started="2026-02-30T10:00:00Z")),
            ("a date without its zone", lambda d: d["time"].update(started="2026-01-31T12:00:00")),
            ("negative memory in the header", lambda d: d["machine"].update(memory_total_bytes=-1)),
            ("a skipped judge without a reason", lambda d: d["skipped_judges"].append({"name": "x",
                                                                                     "after": None})),
            ("a text key among invalid values", lambda d: d["probes"][0].update(
                invalid_values={"cpu.model": "text"})),
        ]
        documents = []
        for _, change in rows:
            document = json.loads(json.dumps(self.real["all met"]))
            change(document)
            documents.append(document)
        validator = python_validator(self.schema)
        verdicts = ajv_results(self, documents)
        for (name, _), document, (valid, errors) in zip(rows, documents, verdicts):
            with self.subTest(case=name):
                self.assertTrue(list(validator.iter_errors(document)), "python3-jsonschema accepts it")
                self.assertFalse(valid, "ajv accepts it")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--bundled-root", default="")
    parser.add_argument("--schema", required=True)
    parser.add_argument("--exe", default="ulmora")
    parser.add_argument("--emulator", default="")
    ARGS, rest = parser.parse_known_args()
    loader = unittest.TestLoader()
    if rest:
        suite = loader.loadTestsFromNames(rest, sys.modules[__name__])
    else:
        suite = loader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
