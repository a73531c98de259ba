"""Whole `ulmora run`s of the measuring probes, for bench/run-all: how far
their figures and the score move over ten runs on a quiet machine, how the
disk figures compare with fio given the same parameters, and whether a run
beside two CPU hogs marks every disturbed figure in every report format.

    bench/measuring_runs.py --build-dir build-perf   # prints the rows
"""
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

# Every figure the measuring probes publish, with its probe's prefix (the
# human report labels a figure by its key less that prefix and the key's
# unit word, "per_second" for ops), its unit word and its stability goal
# over quiet runs.
FIGURES = [
    ("compute.integer.single_thread_ops_per_second", "compute.", "per_second", 0.03),
    ("compute.integer.multi_thread_ops_per_second", "compute.", "per_second", 0.03),
    ("compute.float.single_thread_ops_per_second", "compute.", "per_second", 0.03),
    ("compute.float.multi_thread_ops_per_second", "compute.", "per_second", 0.03),
    ("memory.bandwidth.copy_bytes_per_second", "memory.bandwidth.", "bytes_per_second", 0.05),
    ("memory.bandwidth.triad_bytes_per_second", "memory.bandwidth.", "bytes_per_second", 0.05),
    ("disk.sequential_write_bytes_per_second", "disk.", "bytes_per_second", 0.03),
    ("disk.sequential_read_bytes_per_second", "disk.", "bytes_per_second", 0.03),
    ("disk.random_read_iops_per_second", "disk.", "per_second", 0.03),
    ("disk.sync_latency_seconds", "disk.", "seconds", 0.03),
]
SCORE_GOAL = 0.03
# A whole `ulmora run` of every bundled module on a quiet machine: the
# measuring probes repeat their figures until they are steady, and settle
# well within their budgets (7.75 s together), with passes of the disk of a
# quarter of a second each.
RUN_GOAL_SECONDS = 5.0
FIO_BAND = (0.8, 1.25)
HOGS = 2
# Below this one-minute load average the machine counts as quiet.
QUIET_LOAD = 0.3


def human_figure(key, value):
    if key.endswith("_bytes_per_second"):
        return "%.3g GB/s" % (value / 1e9)
    if key.endswith("_seconds"):
        return "%.3g ms" % (value * 1e3)
    if key.endswith("_iops_per_second"):
        return "%.3g k/s" % (value / 1e3)
    return "%.3g G/s" % (value / 1e9)


def relative_stddev(values):
    return statistics.stdev(values) / statistics.mean(values) if len(values) > 1 else 0.0


class Runner:
    def __init__(self, build_dir, log):
        self.host = os.path.join(build_dir, "bin", "ulmora")
        self.home = tempfile.mkdtemp(prefix="ulmora-measuring-home-")
        self.env = dict(os.environ, HOME=self.home, NO_COLOR="1")
        self.log = log

    def close(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def run(self, *args, page=None):
        """One whole run; returns (stdout, the --prometheus text, seconds).
        With a list as `page`, the run also writes its HTML page, whose text
        is appended to it."""
        folder = tempfile.mkdtemp(prefix="ulmora-measuring-")
        try:
            textfile = os.path.join(folder, "ulmora.prom")
            html = ["--html", os.path.join(folder, "report.html")] if page is not None else []
            started = time.perf_counter()
            result = subprocess.run([self.host, "run", "--prometheus", textfile] + html + list(args),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env, timeout=600)
            seconds = time.perf_counter() - started
            if result.returncode >= 64:
                raise RuntimeError("ulmora run %s exited %d: %s" % (" ".join(args), result.returncode,
                                                                    result.stderr.decode()))
            if page is not None:
                with open(html[1], encoding="utf-8") as handle:
                    page.append(handle.read())
            with open(textfile, encoding="utf-8") as handle:
                return result.stdout.decode("utf-8"), handle.read(), seconds
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def json_values(document):
    values = {}
    for probe in document["probes"]:
        values.update(probe["values"])
    return values


def score_base(document):
    for judge in document["judges"]:
        for finding in judge["findings"]:
            if finding["key"] == "score.base":
                return finding["measured"], finding.get("uncertainty")
    return None, None


def prometheus_figures(text):
    """figure key -> 1 or 0, from ulmora_figure_disturbed."""
    return {key: value == "1" for key, value in
            re.findall(r'^ulmora_figure_disturbed\{probe="[^"]*",figure="([^"]+)"\} (\d)$', text, re.M)}


PROBES = {"compute.": "compute", "memory.bandwidth.": "memory-bandwidth", "disk.": "disk-speed"}


def human_marked(text, key, prefix, unit):
    """Whether the human report's line of the figure `key`, in its probe's
    section, is marked."""
    label = key[len(prefix):-len(unit) - 1].replace("_", " ").replace(".", " ")
    section = False
    for line in text.splitlines():
        if line.startswith(PROBES[prefix] + "  "):
            section = True
        elif section and not line.strip():
            break
        elif section and line.strip().startswith(label + " "):
            return "DISTURBED:" in line
    return False


def html_marked(page, key):
    """Whether the HTML page marks the figure `key` beside its chart and in
    its probe's table."""
    chart = re.search(r'<figure[^>]*data-key="%s"[^>]*>(.*?)</figure>' % re.escape(key), page, re.S)
    row = re.search(r'<tr data-key="%s">(.*?)</tr>' % re.escape(key), page, re.S)
    return bool(chart and row and "DISTURBED:" in chart.group(1) and "DISTURBED:" in row.group(1))


def quiet_runs(runner, runs, lines):
    documents, durations = [], []
    for index in range(runs):
        text, _, seconds = runner.run("--json")
        document = json.loads(text)
        documents.append(document)
        durations.append(seconds)
        base, uncertainty = score_base(document)
        lines.append("quiet run %d: %.1f s, score.base %s ± %s, disturbed: %s" % (
            index + 1, seconds, base, uncertainty,
            ", ".join(k for p in document["probes"] for k in p.get("disturbed", [])) or "none"))
    return documents, durations


def fio_job(arguments, lines):
    command = ["fio", "--output-format=json", "--ioengine=psync", "--direct=1"] + arguments
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(command), result.stderr.decode()))
    return json.loads(result.stdout.decode())["jobs"][0]


def fio_figures(folder, size, repetitions, lines):
    """fio's figures with the probe's parameters, each the same statistic
    over `repetitions` runs: bytes/s and reads/s the best, the flush's
    latency the median."""
    path = os.path.join(folder, "ulmora-fio-%d.tmp" % os.getpid())
    common = ["--name=ulmora", "--filename=" + path, "--size=%d" % size]
    try:
        # The first write lays the file out; the timed ones overwrite it, as
        # the probe's passes do.
        fio_job(common + ["--rw=write", "--bs=1M", "--end_fsync=1"], lines)
        write = max(fio_job(common + ["--rw=write", "--bs=1M", "--end_fsync=1"], lines)["write"]["bw_bytes"]
                    for _ in range(repetitions))
        read = max(fio_job(common + ["--rw=read", "--bs=1M"], lines)["read"]["bw_bytes"]
                   for _ in range(repetitions))
        random_read = max(fio_job(common + ["--rw=randread", "--bs=4k", "--iodepth=1", "--time_based",
                                            "--runtime=250ms", "--randrepeat=0"], lines)["read"]["iops"]
                          for _ in range(repetitions))
        syncs = []
        for _ in range(repetitions):
            job = fio_job(["--name=ulmora", "--filename=" + path, "--size=4k", "--rw=write", "--bs=4k",
                           "--fsync=1", "--time_based", "--runtime=500ms"], lines)
            # The probe times a 4 KiB write and its flush together.
            syncs.append((job["write"]["clat_ns"]["percentile"]["50.000000"] +
                          job["sync"]["lat_ns"]["percentile"]["50.000000"]) * 1e-9)
        return {
            "disk.sequential_write_bytes_per_second": (write, "fio --rw=write --bs=1M --direct=1 --end_fsync=1"),
            "disk.sequential_read_bytes_per_second": (read, "fio --rw=read --bs=1M --direct=1"),
            "disk.random_read_iops_per_second": (random_read, "fio --rw=randread --bs=4k --iodepth=1 --direct=1"),
            "disk.sync_latency_seconds": (statistics.median(syncs),
                                          "fio --rw=write --bs=4k --fsync=1 --direct=1 (write + sync medians)"),
        }
    finally:
        if os.path.exists(path):
            os.unlink(path)


def loaded_runs(runner, rounds, quiet_medians, lines):
    """Runs beside HOGS CPU hogs; returns per format (figures, marked) and
    the figures that moved by more than 10 % from the quiet median."""
    hogs = subprocess.Popen(["stress-ng", "--cpu", str(HOGS), "--timeout", "3600s", "--quiet"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    tally = {name: [0, 0] for name in ("human", "JSON", "HTML", "Prometheus", "plug-in line")}
    moved = [0, 0]
    silent = []
    try:
        time.sleep(2)
        for round_index in range(rounds):
            for kind in ("json", "human", "plugin"):
                args = {"json": ["--json"], "human": [], "plugin": ["--format=plugin"]}[kind]
                page = []
                text, prometheus, seconds = runner.run(*args, page=page if kind == "json" else None)
                present = prometheus_figures(prometheus)
                checks = {"Prometheus": lambda key: present[key]}
                if kind == "json":
                    checks["HTML"] = lambda key: html_marked(page[0], key)
                    document = json.loads(text)
                    marked = {k for p in document["probes"] for k in p.get("disturbed", [])}
                    checks["JSON"] = lambda key: key in marked
                    values = json_values(document)
                    for key in present:
                        if key in quiet_medians and key in values:
                            moved[1] += 1
                            change = values[key] / quiet_medians[key] - 1
                            if abs(change) > 0.10:
                                moved[0] += 1
                elif kind == "human":
                    checks["human"] = lambda key: human_marked(
                        text, key, *[(f[1], f[2]) for f in FIGURES if f[0] == key][0])
                else:
                    summary = text.split(" | ")[0]
                    checks["plug-in line"] = lambda key: re.search(re.escape(key) + r" \(\d+ %\)", summary) is not None
                for name, check in checks.items():
                    for key in present:
                        tally[name][1] += 1
                        if check(key):
                            tally[name][0] += 1
                        else:
                            silent.append("%s: %s (run %d)" % (name, key, round_index + 1))
                lines.append("loaded run %d, --%s: %.1f s, %d figures, marked: %s" % (
                    round_index + 1, kind, seconds, len(present),
                    "; ".join("%s %d" % (name, sum(1 for key in present if check(key)))
                              for name, check in checks.items())))
    finally:
        os.killpg(hogs.pid, signal.SIGTERM)
        hogs.wait()
    for entry in silent:
        lines.append("silent: " + entry)
    return tally, moved, silent


def rows(build_dir, runs=10, rounds=3, fio_repetitions=5, smoke=False):
    """The table rows and the console text of the measuring runs."""
    lines = []
    runner = Runner(build_dir, lines)
    table = []
    try:
        # The goals hold for a quiet machine: the rows say how loaded it was.
        load = os.getloadavg()[0] if hasattr(os, "getloadavg") else None
        documents, durations = quiet_runs(runner, runs, lines)
        if load is None:
            runs_text = "%d runs" % runs
        elif load < QUIET_LOAD:
            runs_text = "%d quiet runs (load average %.2f)" % (runs, load)
        else:
            runs_text = "%d runs on a busy machine (load average %.2f; quiet is below %g)" % (runs, load, QUIET_LOAD)
        median = statistics.median(durations)
        table.append("| `ulmora run`, all bundled modules, %s | %.2f s (%.2f s–%.2f s) | — | — | ≤ %g s: %s | — |" % (
            runs_text, median, min(durations), max(durations), RUN_GOAL_SECONDS,
            "met" if median <= RUN_GOAL_SECONDS else "**missed**"))
        medians = {}
        for key, prefix, unit, goal in FIGURES:
            values = [json_values(d)[key] for d in documents if key in json_values(d)]
            if len(values) < 2:
                lines.append("%s: in %d of %d runs" % (key, len(values), runs))
                continue
            medians[key] = statistics.median(values)
            spread = relative_stddev(values)
            table.append("| Stability over %s: `%s` | %s (%s–%s) | — | — | relative standard deviation "
                         "≤ %g %%: %.1f %%, %s | — |" % (
                             runs_text, key, human_figure(key, medians[key]), human_figure(key, min(values)),
                             human_figure(key, max(values)), goal * 100, spread * 100,
                             "met" if spread <= goal else "**missed**"))
        bases = [score_base(d)[0] for d in documents if score_base(d)[0]]
        uncertainties = [score_base(d)[1] for d in documents if score_base(d)[1] is not None]
        if len(bases) > 1:
            spread = relative_stddev(bases)
            table.append("| Stability over %s: `score.base` | %g (%g–%g); its own uncertainty ± %g "
                         "(median) | — | — | relative standard deviation ≤ %g %%: %.1f %% (range %.1f %% of the "
                         "median), %s | — |" % (
                             runs_text, statistics.median(bases), min(bases), max(bases),
                             statistics.median(uncertainties) if uncertainties else float("nan"),
                             SCORE_GOAL * 100, spread * 100,
                             (max(bases) - min(bases)) / statistics.median(bases) * 100,
                             "met" if spread <= SCORE_GOAL else "**missed**"))
        marked = sum(len(p.get("disturbed", [])) for d in documents for p in d["probes"])
        table.append("| %s: figures marked as disturbed (other users of the machine) | %d of %d | — | — "
                     "| — | — |" % (runs_text[0].upper() + runs_text[1:], marked, sum(1 for d in documents for k in json_values(d)
                                              if any(k == f[0] for f in FIGURES))))

        if shutil.which("fio") and documents:
            values = json_values(documents[0])
            folder, size = values.get("disk.path"), int(statistics.median(
                json_values(d)["disk.file_bytes"] for d in documents if "disk.file_bytes" in json_values(d)))
            found = fio_figures(folder, size, fio_repetitions, lines)
            for key, (theirs, how) in found.items():
                if key not in medians:
                    continue
                ratio = medians[key] / theirs
                low, high = FIO_BAND
                table.append("| Disk-speed probe's `%s` against fio (whole runs; %d MiB, same folder) | %s | "
                             "%s: %s | %.3g | ratio %g to %g: %s | — |" % (
                                 key, size >> 20, human_figure(key, medians[key]), how, human_figure(key, theirs),
                                 ratio, low, high, "met" if low <= ratio <= high else "**missed**"))
        else:
            lines.append("skipping the fio comparison: fio is not installed (Debian package fio)")

        if shutil.which("stress-ng"):
            tally, moved, silent = loaded_runs(runner, rounds, medians, lines)
            cells = ", ".join("%s %d of %d" % (name, done, total) for name, (done, total) in tally.items())
            table.append("| %d CPU hogs (`stress-ng --cpu %d`): figures marked as disturbed, %d runs per format "
                         "| %s; %d of %d figures moved by more than 10 %% | — | — | 0 silent: %d silent, %s | — |" % (
                             HOGS, HOGS, rounds, cells, moved[0], moved[1], len(silent),
                             "met" if not silent else "**missed**"))
        else:
            lines.append("skipping the loaded runs: stress-ng is not installed (Debian package stress-ng)")
    finally:
        runner.close()
    return table, "\n".join(lines) + "\n"


if __name__ == "__main__":
    import argparse
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    found_rows, text = rows(arguments.build_dir, arguments.runs, arguments.rounds)
    print(text)
    print("\n".join(found_rows))
