#!/usr/bin/env python3
"""Measured figures in every report format, through real `ulmora run`
processes over a copy of the host with a probe of known figures
(tests/fixtures/figures) and the bundled score judge: each figure is shown
with its spread and interference, a figure measured while the machine was
busy is marked, and each score carries its uncertainty.

The probe publishes the reference machine's figures, so every score is 1000;
their spreads give the uncertainties worked out by hand below. The float
figure on one thread had 46 % of its measuring time go to other work; the
triad sits at the line, 10 %, which is not yet disturbed.

Usage: figures_test.py --root DIR --schema FILE --exe NAME [--emulator A,B]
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
DISTURBED = "compute.float.single_thread_ops_per_second"
# processor: four spreads of 2 %: sqrt(4 x 0.02^2) / 4 = 1 %, of 1000: 10;
# memory: sqrt(0.03^2 + 0.04^2) / 2 = 2.5 %: 25; disk: 0.06 / 3 = 2 %: 20;
# base: sqrt(0.01^2 + 0.025^2 + 0.02^2) / 3 = 1.118 %: 11.
UNCERTAINTIES = {"score.processor": 10, "score.memory": 25, "score.disk": 20, "score.base": 11}


def run(*args, env=None):
    command = [os.path.join(ARGS.root, ARGS.exe)] + list(args)
    if ARGS.emulator:
        command = ARGS.emulator.split(",") + command
    environment = dict(os.environ, NO_COLOR="1")
    environment.update(env or {})
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment,
                            timeout=120)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8", "replace")


class Json(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        status, text, cls.stderr = run("run", "--json")
        cls.status = status
        cls.document = json.loads(text)

    def probe(self):
        (probe,) = [p for p in self.document["probes"] if p["name"] == "fixture-figures"]
        return probe

    def score(self):
        (judge,) = [j for j in self.document["judges"] if j["name"] == "Score"]
        return judge

    def test_follows_the_schema(self):
        import jsonschema
        with open(ARGS.schema, encoding="utf-8") as handle:
            jsonschema.validate(self.document, json.load(handle))
        self.assertEqual(self.status, 0, self.stderr)

    def test_ajv_accepts_it_too(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import verdicts_test
        verdicts_test.ARGS = ARGS
        ((valid, errors),) = verdicts_test.ajv_results(self, [self.document])
        self.assertTrue(valid, errors)

    def test_the_disturbed_figure_is_listed_and_no_other(self):
        probe = self.probe()
        self.assertEqual(probe["disturbed"], [DISTURBED])
        self.assertEqual(probe["values"]["compute.float.single_thread_interference_ratio"], 0.456)
        self.assertEqual(probe["values"]["memory.bandwidth.triad_interference_ratio"], 0.1)

    def test_every_score_has_its_uncertainty(self):
        found = {f["key"]: (f["measured"], f["uncertainty"]) for f in self.score()["findings"]}
        self.assertEqual(found, {key: (1000, value) for key, value in UNCERTAINTIES.items()})
        self.assertEqual(self.score()["summary"],
                         "base score 1000 ± 11 (processor 1000 ± 10, memory 1000 ± 25, disk 1000 ± 20); "
                         "the weakest part: processor (1000); rests on figures measured while the machine "
                         "was busy: processor")

    def test_the_worker_carries_what_one_process_finds(self):
        # The plug-ins run in a worker process, which sends its report over a
        # pipe: the same run in one process must give the same judges.
        status, text, stderr = run("run", "--json", "--in-process")
        self.assertEqual(status, 0, stderr)
        self.assertEqual(json.loads(text)["judges"], self.document["judges"])


class MonitoringPlugin(unittest.TestCase):
    def test_the_line_names_the_disturbed_figure(self):
        status, text, stderr = run("run", "--format=plugin")
        self.assertEqual(status, 0, stderr)
        summary = text.split(" | ")[0]
        self.assertIn("; measured while the machine was busy: %s (46 %%)" % DISTURBED, summary)
        self.assertEqual(summary.count("; measured while the machine was busy: "), 1, summary)
        self.assertIn("base score 1000 ± 11", summary)


class Human(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.status, cls.text, cls.stderr = run("run")

    def line(self, label):
        found = [line for line in self.text.splitlines() if label in line]
        self.assertEqual(len(found), 1, self.text)
        return found[0]

    def test_each_figure_shows_what_it_rests_on(self):
        self.assertEqual(self.status, 0, self.stderr)
        self.assertRegex(self.line("compute integer single thread ops"),
                         r"9\.40 G/s  \(± 2\.0 %, best of 12, 2 % other work\)$")
        self.assertRegex(self.line("memory bandwidth triad"),
                         r"49\.0 GB/s  \(± 3\.0 %, median of 5, 10 % other work\)$")

    def test_the_disturbed_figure_is_marked(self):
        self.assertRegex(self.line("compute float single thread ops"),
                         r"12\.5 G/s  \(± 2\.0 %, best of 5\)  DISTURBED: 46 % of the time went to other work$")
        self.assertEqual(self.text.count("DISTURBED"), 1, self.text)

    def test_companions_are_not_listed_on_their_own(self):
        for word in ("relative stddev", "repetitions", "statistic", "interference"):
            self.assertNotIn(word, self.text)
        self.assertIn("array", self.text)  # a value that is no figure keeps its line

    def test_scores_with_their_uncertainty(self):
        self.assertRegex(self.line(" Base score "), r"Base score\s+1000 ± 11  the geometric mean")
        self.assertRegex(self.line(" Disk score "), r"Disk score\s+1000 ± 20  ")


class Html(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = tempfile.mkdtemp(prefix="ulmora-figures-")
        path = os.path.join(folder, "report.html")
        try:
            cls.status, _, cls.stderr = run("run", "--html", path, "--plain")
            with open(path, encoding="utf-8") as handle:
                cls.page = handle.read()
        finally:
            shutil.rmtree(folder, True)

    def element(self, tag, key):
        """The text of the one `tag` element whose data-key is `key`."""
        found = re.findall(r'<%s[^>]*data-key="%s"[^>]*>(.*?)</%s>' % (tag, re.escape(key), tag), self.page, re.S)
        self.assertEqual(len(found), 1, key)
        return found[0]

    def test_the_disturbed_figure_is_marked_beside_its_chart_and_its_value(self):
        self.assertEqual(self.status, 0, self.stderr)
        mark = "DISTURBED: 46 % of the time went to other work"
        self.assertIn('<span class="disturbed-note">%s</span>' % mark, self.element("figure", DISTURBED))
        self.assertIn('<td class="disturbed-note">%s</td>' % mark, self.element("tr", DISTURBED))
        # The triad's 10 % is at the line, not above it: no mark.
        self.assertNotIn("DISTURBED", self.element("figure", "memory.bandwidth.triad_bytes_per_second"))
        self.assertEqual(self.page.count("DISTURBED"), 2)

    def test_scores_with_their_uncertainty_and_the_busy_figure(self):
        for key, value in UNCERTAINTIES.items():
            self.assertIn("1000 ± %d" % value, html.unescape(re.sub(r"<[^>]+>", " ", self.score_row(key))))
        self.assertIn("measured while the machine was busy", html.unescape(self.score_row("score.processor")))

    def score_row(self, key):
        start = self.page.index('<span class="label" data-key="%s">' % key)
        return self.page[start:self.page.index("</span>\n", self.page.index('class="note"', start))]


class Prometheus(unittest.TestCase):
    def test_each_figure_says_whether_it_was_disturbed(self):
        folder = tempfile.mkdtemp(prefix="ulmora-figures-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "ulmora.prom")
        status, _, stderr = run("run", "--prometheus", path, "--plain")
        self.assertEqual(status, 0, stderr)
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        samples = dict(re.findall(r'^ulmora_figure_disturbed\{probe="fixture-figures",figure="([^"]+)"\} (\d)$',
                                  text, re.M))
        self.assertEqual(len(samples), 9, text)
        self.assertEqual({key for key, value in samples.items() if value == "1"}, {DISTURBED})
        self.assertIn("ulmora_compute_float_single_thread_interference_ratio 0.456", text)
        if shutil.which("promtool"):
            check = subprocess.run(["promtool", "check", "metrics"], input=text.encode(),
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            self.assertEqual(check.returncode, 0, check.stdout.decode() + text)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
