#!/usr/bin/env python3
"""The HTML report (`ulmora run --html FILE`) in a real browser: Debian's
chromium, headless, in a network namespace of its own with no network, opens
pages written by real runs and the test reads the DOM it built
(--dump-dom) and the console messages it logged. Each page is checked
against the JSON report of the same run, an independent record of what the
page must show. Screenshots and pages stay in --artefacts for people and CI.

Pages: the bundled modules' run (a real machine's verdicts, scores and
measured figures); a run of fixture modules whose keys, values and findings
are markup, script, quotes and bytes that are not UTF-8; and a page with 100
runs of trends from tests/fixtures/html/TrendSample.cpp; pages of runs kept
in a real history file (`run --html` and `history show RUN --html`), with
the figures of a fixture probe chosen run by run. Under Wine
(--emulator) ulmora.exe writes the hostile run's page and the Linux chromium
opens it.

Usage: html_test.py --root DIR --exe NAME --artefacts DIR [--bundled-root DIR]
                    [--trend-sample FILE] [--history-root DIR] [--emulator A,B] [TEST...]
"""
import argparse
import html.parser
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent = tag, dict(attrs), parent
        self.children = []  # Nodes and strings

    def classes(self):
        return (self.attrs.get("class") or "").split()

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def all(self, tag=None, cls=None, **attrs):
        """Every element below this one, in document order, that matches."""
        found = []
        for child in self.children:
            if isinstance(child, str):
                continue
            if ((tag is None or child.tag == tag) and (cls is None or cls in child.classes()) and
                    all(child.attrs.get(k.replace("_", "-")) == v for k, v in attrs.items())):
                found.append(child)
            found.extend(child.all(tag, cls, **attrs))
        return found

    def one(self, tag=None, cls=None, **attrs):
        found = self.all(tag, cls, **attrs)
        if len(found) != 1:
            raise AssertionError("%d elements <%s class=%s %s>, expected one" % (len(found), tag, cls, attrs))
        return found[0]


class TreeBuilder(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", {}, None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.current)
        self.current.children.append(node)
        if tag not in VOID:
            self.current = node

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Node(tag, attrs, self.current))

    def handle_endtag(self, tag):
        node = self.current
        while node is not None and node.tag != tag:
            node = node.parent
        if node is not None and node.parent is not None:
            self.current = node.parent

    def handle_data(self, data):
        self.current.children.append(data)


def parse(markup):
    builder = TreeBuilder()
    builder.feed(markup)
    builder.close()
    return builder.root


def browser_missing(case, what):
    # CI installs chromium (.ci/run): there a missing browser is a failure.
    if os.environ.get("CI"):
        case.fail(what + " (CI must install it: .ci/run's package list)")
    case.skipTest(what)


class Browser:
    """Headless chromium with no network: a new empty network namespace
    (as root; otherwise a user namespace maps the user to root for it)."""
    command = None
    isolation = None

    @classmethod
    def need(cls, case):
        if cls.command is None:
            cls.command = shutil.which("chromium") or shutil.which("chromium-browser") or ""
        if not cls.command:
            browser_missing(case, "chromium is not installed: apt-get install chromium")
        if cls.isolation is None:
            cls.isolation = []
            for prefix in (["unshare", "--net"], ["unshare", "--user", "--map-root-user", "--net"]):
                probe = subprocess.run(prefix + ["sh", "-c", "! ip -o link 2>/dev/null | grep -v ' lo:' | grep -q ."],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if probe.returncode == 0:
                    cls.isolation = prefix
                    break
        if not cls.isolation:
            browser_missing(case, "no network namespace can be made here (unshare --net), so the "
                                  "browser cannot be cut off from the network")

    @classmethod
    def run(cls, page, *options):
        with tempfile.TemporaryDirectory(prefix="ulmora-chromium-") as profile:
            command = cls.isolation + [
                cls.command, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
                ] + list(options) + [pathlib.Path(page).resolve().as_uri()]
            result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=120)
        console = [line for line in result.stderr.decode("utf-8", "replace").splitlines()
                   if ":CONSOLE" in line]
        return result, console

    @classmethod
    def load(cls, page):
        """The DOM chromium built from `page`, and its console messages."""
        result, console = cls.run(page, "--dump-dom")
        if result.returncode != 0 or not result.stdout:
            raise AssertionError("chromium failed (%d): %s" % (result.returncode, result.stderr[-2000:]))
        return parse(result.stdout.decode("utf-8")), console

    @classmethod
    def screenshot(cls, page, name, height):
        os.makedirs(ARGS.artefacts, exist_ok=True)
        target = os.path.join(ARGS.artefacts, name)
        if os.path.exists(target):
            os.remove(target)
        cls.run(page, "--screenshot=" + target, "--window-size=1280,%d" % height,
                "--hide-scrollbars")
        with open(target, "rb") as handle:
            assert handle.read(8) == b"\x89PNG\r\n\x1a\n", "no screenshot in " + target
        return target


def host_path(path):
    """A path of this machine as the ulmora under test sees it."""
    return "Z:" + path.replace("/", "\\") if ARGS.emulator else path


def ulmora(root, *args, timeout=300, env=None):
    command = [os.path.join(root, ARGS.exe)] + list(args)
    if ARGS.emulator:
        command = ARGS.emulator.split(",") + command
    environment = dict(os.environ)
    environment.pop("NO_COLOR", None)
    environment.update(env or {})
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=environment, timeout=timeout)


def run_with_page(case, root, name):
    """One run giving its JSON report on stdout and its page; the page is
    kept in the artefacts."""
    folder = tempfile.mkdtemp(prefix="ulmora-html-")
    case.addClassCleanup(shutil.rmtree, folder, True)
    page = os.path.join(folder, name)
    # Without history: the page charts this run alone (HistoryTrends below
    # has the pages with a history).
    result = ulmora(root, "run", "--json", "--html", host_path(page), "--no-history")
    if result.returncode > 63:
        raise AssertionError("ulmora run failed (%d): %s" % (result.returncode, result.stderr.decode()))
    os.makedirs(ARGS.artefacts, exist_ok=True)
    shutil.copy(page, os.path.join(ARGS.artefacts, name))
    return json.loads(result.stdout), page


def displayed(text):
    """A value as the reports show it: control characters escaped."""
    out = []
    for c in text:
        if c == "\t":
            out.append("\\t")
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out.append("\\x%02x" % ord(c))
        else:
            out.append(c)
    return "".join(out)


class PageChecks:
    """What every page must be: the verdict first with a row per finding of
    the run's JSON report, self-contained, and nothing in it that runs or
    fetches."""

    def verdict_rows(self, dom, document):
        verdict = dom.one("section", id="verdict")
        self.assertEqual(verdict.one(cls="status-word").text(), document["status"])
        for judge in document["judges"]:
            if judge["summary"] is None and not judge["findings"]:
                continue
            section = verdict.one("div", cls="judge", data_judge=judge["name"])
            rows = section.all("tr", cls="finding")
            self.assertEqual([r.attrs["data-key"] for r in rows], [f["key"] for f in judge["findings"]])
            for row, finding in zip(rows, judge["findings"]):
                with self.subTest(judge=judge["name"], finding=finding["key"]):
                    # The JSON report files a judge's own status word under
                    # "other", with the word itself beside it.
                    self.assertEqual(row.attrs["data-status"],
                                     finding.get("status_text", finding["status"]))
                    self.assertEqual(row.one("span", cls="badge").text(),
                                     displayed(finding.get("status_text", finding["status"]) or "no status"))
                    self.assertEqual(row.one("td", cls="label").text(),
                                     displayed(finding["label"] or finding["key"]))
                    self.assertEqual(row.one("td", cls="note").text(), displayed(finding["note"]))
                    self.assertNotEqual(row.one("td", cls="measured").text(), "")
                    self.check_bar(row, finding)
        return verdict

    def check_bar(self, row, finding):
        thresholds = {name: finding.get(name) for name in ("minimum", "recommended", "maximum")}
        drawn = {n: v for n, v in thresholds.items() if isinstance(v, (int, float)) and v > 0}
        bars = row.all("svg", cls="requirement")
        self.assertEqual(len(bars), 1 if drawn else 0, drawn)
        if not drawn:
            return
        marks = {}
        for line in bars[0].all("line"):
            for name in ("minimum", "recommended", "maximum", "measured-mark"):
                if name in line.classes():
                    marks[name] = float(line.attrs["x1"])
        self.assertEqual(set(marks) - {"measured-mark"}, set(drawn))
        measured = finding["measured"]
        self.assertEqual("measured-mark" in marks, isinstance(measured, (int, float)))
        if isinstance(measured, (int, float)):
            # The measured mark stands on the right side of each threshold.
            for name, value in drawn.items():
                if measured > value:
                    self.assertGreaterEqual(marks["measured-mark"], marks[name], name)
                elif measured < value:
                    self.assertLessEqual(marks["measured-mark"], marks[name], name)

    def self_contained(self, dom, console):
        self.assertEqual(console, [], "the page logged to the console")
        for tag in ("script", "iframe", "object", "embed", "img", "link", "base", "form", "audio",
                    "video", "image", "use", "foreignobject"):
            self.assertEqual(dom.all(tag), [], "a <%s> element" % tag)
        for element in dom.all():
            for name, value in element.attrs.items():
                self.assertFalse(name.startswith("on"), "%s on <%s>" % (name, element.tag))
                if name in ("src", "href", "xlink:href", "srcset", "action", "formaction", "poster"):
                    self.assertTrue((value or "").startswith("#"), "%s=%r" % (name, value))
            self.assertFalse((element.attrs.get("id") or "").startswith("injected"), element.attrs)
        self.assertEqual(len(dom.all("style")), 1)
        policy = dom.one("meta", http_equiv="Content-Security-Policy").attrs["content"]
        self.assertIn("default-src 'none'", policy)


class RealRun(unittest.TestCase, PageChecks):
    """The bundled probes and judges on this machine."""

    @classmethod
    def setUpClass(cls):
        if not ARGS.bundled_root:
            raise unittest.SkipTest("the bundled modules are run natively only")
        cls.document, cls.page = run_with_page(cls, ARGS.bundled_root, "real-run.html")

    def setUp(self):
        Browser.need(self)
        if not hasattr(RealRun, "dom"):
            RealRun.dom, RealRun.console = Browser.load(self.page)

    def test_verdict_first_with_a_row_per_finding(self):
        verdict = self.verdict_rows(self.dom, self.document)
        sections = [s.attrs.get("id") for s in self.dom.all("section")]
        self.assertEqual(sections[0], "verdict")
        findings = sum(len(j["findings"]) for j in self.document["judges"])
        self.assertGreater(findings, 10)
        self.assertEqual(len(verdict.all("tr", cls="finding")), findings)

    def test_a_chart_per_measured_figure(self):
        # A measured figure `<stem>_<unit>` reports `<stem>_relative_stddev_ratio`.
        expected = {}
        for probe in self.document["probes"]:
            values = probe["values"]
            for key, value in values.items():
                if not isinstance(value, (int, float)) or re.search(
                        r"_(relative_stddev_ratio|repetitions_count|interference_ratio|statistic)$", key):
                    continue
                for stem in (key[:m.start()] for m in re.finditer("_", key)):
                    if stem + "_relative_stddev_ratio" in values and "." in stem:
                        expected[key] = values[stem + "_relative_stddev_ratio"]
        self.assertGreaterEqual(len(expected), 6, "the compute and memory-bandwidth figures")
        figures = self.dom.one("section", id="figures").all("figure", cls="figure")
        self.assertEqual(sorted(f.attrs["data-key"] for f in figures), sorted(expected))
        for figure in figures:
            with self.subTest(figure=figure.attrs["data-key"]):
                chart = figure.one("svg", cls="trend")
                circles = chart.all("circle")
                self.assertEqual(len(circles), 1)
                self.assertIn("current", circles[0].classes())
                spread = expected[figure.attrs["data-key"]]
                self.assertEqual(len(chart.all("rect", cls="band")), 1 if spread > 0 else 0)
                self.assertIn("%.1f %%" % (spread * 100), figure.one("figcaption").text())

    def test_scores_against_the_reference_machine(self):
        scores = [f for j in self.document["judges"] for f in j["findings"] if f["unit"] == "score"]
        self.assertEqual({f["key"] for f in scores},
                         {"score.base", "score.processor", "score.memory", "score.disk"})
        section = self.dom.one("section", id="scores")
        for finding in scores:
            with self.subTest(score=finding["key"]):
                holder = section.one("span", cls="score-bar", data_key=finding["key"])
                if finding["measured"] is None:
                    self.assertEqual(holder.all("svg"), [])
                    continue
                bar = holder.one("svg", cls="score")
                reference = float(bar.one("line", cls="reference").attrs["x1"])
                end = float(bar.one("rect", cls="score").attrs["width"])
                if finding["measured"] > 1000:
                    self.assertGreater(end, reference)
                elif finding["measured"] < 1000:
                    self.assertLess(end, reference)

    def test_a_foldable_section_per_probe(self):
        probes = self.dom.one("section", id="probes").all("details", cls="probe")
        self.assertEqual([p.attrs["data-probe"] for p in probes],
                         [p["name"] for p in self.document["probes"]])
        for details, probe in zip(probes, self.document["probes"]):
            self.assertEqual(details.one("summary").one(cls="name").text(), probe["name"])
            shown = {row.attrs["data-key"] for row in details.all("tr")}
            self.assertEqual(shown, set(probe["values"]) - {k for k in probe["values"] if k.endswith(".status")})

    def test_offline_self_contained_and_scriptless(self):
        self.self_contained(self.dom, self.console)

    def test_screenshot(self):
        path = Browser.screenshot(self.page, "real-run.png", 3200)
        print("\nscreenshot: %s" % path, file=sys.stderr)


class HostileRun(unittest.TestCase, PageChecks):
    """Keys, values, findings, a judge's title and summary that are markup,
    script, quotes and bytes that are not UTF-8 (tests/fixtures/html): the
    page shows them as text, byte for byte as the JSON report has them, and
    nothing of them runs or is fetched. Under --emulator the page comes from
    ulmora.exe under Wine."""

    @classmethod
    def setUpClass(cls):
        name = "windows-hostile-run.html" if ARGS.emulator else "hostile-run.html"
        cls.document, cls.page = run_with_page(cls, ARGS.root, name)

    def setUp(self):
        Browser.need(self)
        if not hasattr(HostileRun, "dom"):
            HostileRun.dom, HostileRun.console = Browser.load(self.page)

    def test_a_row_per_finding_with_its_text(self):
        self.verdict_rows(self.dom, self.document)
        hostile = self.dom.one("div", cls="judge", data_judge="Hostile")
        self.assertEqual(hostile.one("h3").text(),
                         "Hostile </title><script>alert('title')</script>: "
                         "<script>alert('summary')</script> \ufffd")

    def test_values_are_text(self):
        (probe,) = [p for p in self.document["probes"] if p["name"] == "fixture-hostile"]
        details = self.dom.one("details", cls="probe", data_probe="fixture-hostile")
        self.assertIn("<script>alert('status')</script>", details.one("summary").text())
        checked = 0
        # Texts under keys that promise a number are kept apart in the JSON
        # report; the page shows them with the rest.
        values = dict(probe["values"])
        values.update(probe.get("invalid_values", {}))
        for key, value in values.items():
            if key.endswith(".status") or not isinstance(value, str):
                continue
            with self.subTest(key=key):
                row = details.one("tr", data_key=key)
                self.assertEqual(row.one("td").text(), displayed(value))
                checked += 1
        self.assertGreaterEqual(checked, 7)
        self.assertEqual(values["hostile.bytes"], "\ufffd\ufffd<b>\ufffd(</b>")
        odd = self.dom.one("details", cls="probe", data_probe="fixture-odd")
        self.assertEqual(odd.one("tr", data_key="odd.text").one("td").text(),
                         "tab\\there\\nnext line \\ back\\rslash \"quoted\" 100%")

    def test_a_chart_under_a_hostile_key(self):
        key = "hostile.<script>alert('figure')</script>\"_bytes_per_second"
        figure = self.dom.one("figure", cls="figure", data_key=key)
        self.assertIn("<script>alert('figure')</script>\"", figure.one("figcaption").text())
        self.assertEqual(len(figure.one("svg", cls="trend").all("circle")), 1)

    def test_nothing_runs_or_is_fetched(self):
        self.self_contained(self.dom, self.console)
        self.assertTrue(self.dom.one("head").one("title").text().startswith("OK - ulmora"))

    def test_screenshot(self):
        Browser.screenshot(self.page, "windows-hostile-run.png" if ARGS.emulator else "hostile-run.png", 2400)


class Harness(unittest.TestCase):
    """The checks above can fail: markup slipped into a page is seen."""

    def test_an_injected_script_and_fetch_are_seen(self):
        Browser.need(self)
        folder = tempfile.mkdtemp(prefix="ulmora-html-")
        self.addCleanup(shutil.rmtree, folder, True)
        page = os.path.join(folder, "page.html")
        result = ulmora(ARGS.root, "run", "--html", host_path(page))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(page, encoding="utf-8") as handle:
            markup = handle.read()
        markup = markup.replace("</footer>", "</footer><script>document.title='ran'</script>"
                                "<img id=\"injected\" src=\"http://localhost:9/x.png\">")
        with open(page, "w", encoding="utf-8") as handle:
            handle.write(markup)
        dom, console = Browser.load(page)
        self.assertEqual(len(console), 2, console)
        self.assertTrue(any("script" in line for line in console), console)
        self.assertTrue(any("localhost:9" in line for line in console), console)
        self.assertEqual(len(dom.all("script")), 1)
        self.assertNotEqual(dom.one("head").one("title").text(), "ran")


class Trends(unittest.TestCase):
    """A page with 100 runs per measured figure (TrendSample.cpp): every
    run a point, the spread a band, the regressions marked where the tool
    put them, this run last."""

    RUNS = 100

    @classmethod
    def setUpClass(cls):
        if not ARGS.trend_sample:
            raise unittest.SkipTest("the trend sample is built natively only")
        os.makedirs(ARGS.artefacts, exist_ok=True)
        cls.page = os.path.join(ARGS.artefacts, "trends-%d.html" % cls.RUNS)
        result = subprocess.run([ARGS.trend_sample, str(cls.RUNS), cls.page], stdout=subprocess.PIPE,
                                check=True)
        cls.summary = json.loads(result.stdout)
        size = os.path.getsize(cls.page)
        with open(os.path.join(ARGS.artefacts, "sizes.txt"), "w", encoding="utf-8") as handle:
            handle.write("%s: %d bytes, %d figures of %d runs each\n"
                         % (os.path.basename(cls.page), size, len(cls.summary["figures"]), cls.RUNS))

    def setUp(self):
        Browser.need(self)
        if not hasattr(Trends, "dom"):
            Trends.dom, Trends.console = Browser.load(self.page)

    def test_every_run_drawn_with_its_band_and_regressions(self):
        figures = self.dom.one("section", id="figures").all("figure", cls="figure")
        self.assertEqual([f.attrs["data-key"] for f in figures], list(self.summary["figures"]))
        for figure in figures:
            expected = self.summary["figures"][figure.attrs["data-key"]]
            with self.subTest(figure=figure.attrs["data-key"]):
                chart = figure.one("svg", cls="trend")
                circles = chart.all("circle")
                self.assertEqual(len(circles), expected["points"])
                self.assertEqual([i for i, c in enumerate(circles) if "regression" in c.classes()],
                                 expected["regressions"])
                self.assertEqual([i for i, c in enumerate(circles) if "current" in c.classes()],
                                 [expected["points"] - 1])
                band = chart.one("polygon", cls="band")
                self.assertEqual(len(band.attrs["points"].split()), 2 * expected["points"])
                last_regressed = expected["points"] - 1 in expected["regressions"]
                self.assertEqual("regressed" in figure.classes(), last_regressed)

    def test_maximum_and_above_maximum(self):
        row = self.dom.one("tr", cls="finding", data_key="disk.sync_latency")
        self.assertEqual(row.attrs["data-status"], "above maximum")
        self.assertIn("st-fail", row.classes())
        bar = row.one("svg", cls="requirement")
        maximum = float(bar.one("line", cls="maximum").attrs["x1"])
        self.assertGreater(float(bar.one("line", cls="measured-mark").attrs["x1"]), maximum)
        self.assertEqual(len(bar.all("rect", cls="above-maximum")), 1)

    def test_self_contained_and_small(self):
        PageChecks.self_contained(self, self.dom, self.console)
        # Nine figures of 100 runs: a page that mails and opens easily.
        self.assertLess(os.path.getsize(self.page), 400 * 1024)

    def test_screenshot(self):
        Browser.screenshot(self.page, "trends-%d.png" % self.RUNS, 2000)


class HistoryTrends(unittest.TestCase):
    """Pages of runs kept in a real history file: the fixture probe's read
    speed (with its spread) is chosen run by run, so that the test knows
    which run is a regression: one beyond both runs' spread and worse."""

    READ = "speed.read_bytes_per_second"
    # Each run's speed and spread; the third falls by half, far beyond
    # 2*sqrt(0.01^2 + 0.01^2), the fourth recovers.
    RUNS = [("1e9", "0.01"), ("1.005e9", "0.01"), ("5e8", "0.01"), ("1e9", "0.02")]

    @classmethod
    def setUpClass(cls):
        if not ARGS.history_root:
            raise unittest.SkipTest("the history's fixture modules are run natively only")
        cls.folder = tempfile.mkdtemp(prefix="ulmora-html-history-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.history = os.path.join(cls.folder, "history.sqlite3")
        cls.reports = []
        for number, (read, spread) in enumerate(cls.RUNS, 1):
            page = os.path.join(cls.folder, "run-%d.html" % number)
            result = ulmora(ARGS.history_root, "run", "--json", "--history", cls.history, "--html", page,
                            env={"ULMORA_FIXTURE_READ": read, "ULMORA_FIXTURE_SPREAD": spread,
                                 "ULMORA_FIXTURE_SCORE": str(1000 + number)})
            if result.returncode > 63:
                raise AssertionError("ulmora run failed (%d): %s" % (result.returncode, result.stderr.decode()))
            cls.reports.append(json.loads(result.stdout))
        os.makedirs(ARGS.artefacts, exist_ok=True)
        for number in (3, 4):
            shutil.copy(os.path.join(cls.folder, "run-%d.html" % number),
                        os.path.join(ARGS.artefacts, "history-run-%d.html" % number))

    def setUp(self):
        Browser.need(self)

    def figure(self, dom, key):
        return dom.one("section", id="figures").one("figure", cls="figure", data_key=key)

    def check_chart(self, dom, points, regressions):
        """The read speed's chart: one point per run with a band of its
        spread, the regressions in red and this run the large point."""
        figure = self.figure(dom, self.READ)
        self.assertEqual(figure.attrs["data-points"], str(points))
        chart = figure.one("svg", cls="trend")
        circles = chart.all("circle")
        self.assertEqual(len(circles), points)
        self.assertEqual([i for i, c in enumerate(circles) if "regression" in c.classes()], regressions)
        self.assertEqual([i for i, c in enumerate(circles) if "current" in c.classes()], [points - 1])
        if points > 1:
            self.assertEqual(len(chart.one("polygon", cls="band").attrs["points"].split()), 2 * points)
        else:
            self.assertEqual(len(chart.all("rect", cls="band")), 1)
        self.assertEqual("regressed" in figure.classes(), points - 1 in regressions)
        return figure

    def test_run_charts_every_kept_run_and_marks_the_regression(self):
        dom, console = Browser.load(os.path.join(self.folder, "run-3.html"))
        PageChecks.self_contained(self, dom, console)
        figure = self.check_chart(dom, 3, [2])
        self.assertIn("regression", figure.one("figcaption").text())
        self.assertIn("Over the last 3 runs", dom.one("section", id="figures").text())
        # The score has its own chart over the same runs: the fixture judge's
        # chosen scores rise, so none is a regression.
        score = self.figure(dom, "score.base")
        self.assertEqual(len(score.one("svg", cls="trend").all("circle")), 3)
        self.assertEqual(score.one("svg", cls="trend").all("circle", cls="regression"), [])
        Browser.screenshot(os.path.join(self.folder, "run-3.html"), "history-run-3.png", 1400)

    def test_a_recovery_is_no_regression(self):
        dom, _ = Browser.load(os.path.join(self.folder, "run-4.html"))
        self.check_chart(dom, 4, [2])

    def test_a_stored_run_is_shown_with_the_runs_up_to_it(self):
        # Run 3's page again, later: the run after it is not on it, and the
        # report beside it is the one that run printed.
        page = os.path.join(self.folder, "show-3.html")
        result = ulmora(ARGS.history_root, "history", "show", "3", "--history", self.history, "--json",
                        "--html", page)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout), self.reports[2])
        dom, console = Browser.load(page)
        PageChecks.self_contained(self, dom, console)
        self.check_chart(dom, 3, [2])
        status = dom.one(cls="status-word").text()
        self.assertEqual(status, ["OK", "WARNING", "CRITICAL", "UNKNOWN"][self.reports[2]["answer"]])

    def test_show_page_errors(self):
        # A page that cannot be written costs the status, not the report; a
        # run that is not there writes no page.
        missing = os.path.join(self.folder, "never.html")
        cases = [("a device", "3", "/dev/null", 74, True),
                 ("a missing folder", "3", os.path.join(self.folder, "no", "page.html"), 74, True),
                 ("no such run", "99", missing, 64, False)]
        for case, run, target, status, printed in cases:
            with self.subTest(case=case):
                result = ulmora(ARGS.history_root, "history", "show", run, "--history", self.history,
                                "--format=plain", "--html", target)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(b"speed.read_bytes_per_second" in result.stdout, printed, result.stdout)
        self.assertFalse(os.path.exists(missing))

    def test_no_history_charts_this_run_alone(self):
        before = os.path.getsize(self.history)
        page = os.path.join(self.folder, "alone.html")
        result = ulmora(ARGS.history_root, "run", "--no-history", "--html", page,
                        env={"ULMORA_FIXTURE_READ": "1e8"})
        self.assertLessEqual(result.returncode, 63, result.stderr)
        dom, _ = Browser.load(page)
        self.check_chart(dom, 1, [])
        self.assertIn("This run only", dom.one("section", id="figures").text())
        listed = ulmora(ARGS.history_root, "history", "--history", self.history, "--json")
        self.assertEqual(len(json.loads(listed.stdout)["runs"]), len(self.RUNS))
        self.assertEqual(os.path.getsize(self.history), before)

    def test_a_history_that_cannot_be_read_costs_the_trends_not_the_page(self):
        damaged = os.path.join(self.folder, "damaged.sqlite3")
        with open(damaged, "wb") as handle:
            handle.write(b"not a database, and never overwritten " * 200)
        page = os.path.join(self.folder, "damaged.html")
        result = ulmora(ARGS.history_root, "run", "--history", damaged, "--html", page)
        self.assertLessEqual(result.returncode, 63, result.stderr)
        self.assertIn(damaged.encode(), result.stderr)
        dom, _ = Browser.load(page)
        self.check_chart(dom, 1, [])


class Writing(unittest.TestCase):
    """The page is written after the report, replaced whole, and a file that
    cannot be written costs the exit status 74, not the report."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="ulmora-html-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_cannot_write(self):
        cases = [("a device", "/dev/null"),
                 ("a missing folder", os.path.join(self.folder, "missing", "page.html")),
                 ("a folder", self.folder)]
        for case, target in cases:
            with self.subTest(case=case):
                result = ulmora(ARGS.root, "run", "--format=plugin", "--html", host_path(target))
                self.assertEqual(result.returncode, 74, result.stderr)
                self.assertTrue(result.stdout.startswith(b"ULMORA OK - "), result.stdout)
                self.assertIn(b"cannot write the HTML report", result.stderr)
                named = (target.encode() in result.stderr or
                         os.path.dirname(target).encode() in result.stderr)
                self.assertTrue(named, result.stderr)

    def test_an_empty_file_name_is_a_usage_error(self):
        result = ulmora(ARGS.root, "run", "--html", "")
        self.assertEqual(result.returncode, 64, result.stderr)
        self.assertIn(b"--html", result.stderr)
        self.assertEqual(result.stdout, b"")

    def test_replaced_whole_and_nothing_left_beside_it(self):
        page = os.path.join(self.folder, "page.html")
        with open(page, "w", encoding="utf-8") as handle:
            handle.write("old")
        result = ulmora(ARGS.root, "run", "--html", host_path(page))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(self.folder), ["page.html"])
        with open(page, "rb") as handle:
            text = handle.read()
        self.assertTrue(text.startswith(b"<!DOCTYPE html>\n"))
        self.assertTrue(text.endswith(b"</html>\n"))
        text.decode("utf-8")  # valid UTF-8, bad bytes and all

    def test_a_run_that_did_not_finish_gets_its_page(self):
        # The page says what happened, where the Prometheus file is left alone.
        page = os.path.join(self.folder, "page.html")
        command = [os.path.join(ARGS.root, ARGS.exe), "run", "--html", page]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                                env=dict(os.environ, ULMORA_FIXTURE_FAULT="fixture-judge:crash"))
        self.assertEqual(result.returncode, 70, result.stderr)
        with open(page, encoding="utf-8") as handle:
            dom = parse(handle.read())
        failure = dom.one("section", id="verdict").one("p", cls="failure").text()
        self.assertIn("judge 'fixture-judge' crashed (SIGSEGV)", failure)
        self.assertEqual(dom.one(cls="status-word").text(), "UNKNOWN")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--exe", default="ulmora")
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--bundled-root", default="")
    parser.add_argument("--trend-sample", default="")
    parser.add_argument("--history-root", default="")
    parser.add_argument("--emulator", default="")
    ARGS, rest = parser.parse_known_args()
    loader = unittest.TestLoader()
    if rest:
        suite = loader.loadTestsFromNames(rest, sys.modules[__name__])
    elif ARGS.emulator:
        suite = unittest.TestSuite([loader.loadTestsFromTestCase(HostileRun)])
    else:
        suite = loader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
