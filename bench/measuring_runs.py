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
# well within their budgets (8.25 s together), with passes of the disk of a
# quarter of a second each, at least 0.6 s of its random reads and 0.75 s of
# its flushes.
RUN_GOAL_SECONDS = 6.0
FIO_BAND = (0.8, 1.25)
# What fio runs in each round (fio_round), as the rows name it.
FIO_COMMANDS = {
    "disk.sequential_write_bytes_per_second": "fio --rw=write --bs=1M --direct=1 --end_fsync=1, best of the passes",
    "disk.sequential_read_bytes_per_second": "fio --rw=read --bs=1M --direct=1, best of the passes",
    "disk.random_read_iops_per_second": "fio --rw=randread --bs=4k --iodepth=1 --direct=1, median of the passes",
    "disk.sync_latency_seconds": "fio --rw=write --bs=4k --fsync=1 --direct=1 (write + sync medians), "
                                 "median of the passes",
}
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


def subscores(document):
    found = {}
    for judge in document["judges"]:
        for finding in judge["findings"]:
            if finding["key"].startswith("score.") and finding["key"] != "score.base":
                found[finding["key"]] = finding["measured"]
    return found


def score_sources(documents, key):
    """The figure keys a score's finding names as its source."""
    for document in documents:
        for judge in document["judges"]:
            for finding in judge["findings"]:
                if finding["key"] == key and finding.get("source"):
                    return set(finding["source"].split(","))
    return set()


def held_disk_bases(documents):
    """Each run's base score (the geometric mean of its subscores) with its
    disk subscore replaced by the median one over the runs."""
    runs = [subscores(d) for d in documents]
    disks = [r["score.disk"] for r in runs if r.get("score.disk")]
    if not disks:
        return []
    held = []
    for run in runs:
        if not run or any(v <= 0 for v in run.values()):
            continue
        run = dict(run, **{"score.disk": statistics.median(disks)})
        product = 1.0
        for value in run.values():
            product *= value
        held.append(product ** (1.0 / len(run)))
    return held


def disturbed_keys(document):
    """The figures the run's probes marked as measured while the machine
    was busy."""
    return {key for probe in document["probes"] for key in probe.get("disturbed", [])}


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


def quiet_runs(runner, runs, lines, fio_rounds=None, fio_passes=3):
    """`runs` whole runs. With a list as `fio_rounds`, each run is followed
    by one round of fio with the probe's passes (fio_round) in the folder
    and file size that run used, appended to it: the disk's own drift over
    the same minutes, measured by a tool that is not ours."""
    documents, durations = [], []
    for index in range(runs):
        text, _, seconds = runner.run("--json")
        document = json.loads(text)
        documents.append(document)
        durations.append(seconds)
        base, uncertainty = score_base(document)
        lines.append("quiet run %d: %.1f s, score.base %s ± %s, disturbed: %s" % (
            index + 1, seconds, base, uncertainty,
            ", ".join(sorted(disturbed_keys(document))) or "none"))
        values = json_values(document)
        if fio_rounds is not None and "disk.path" in values and "disk.file_bytes" in values:
            found = fio_round(values["disk.path"], int(values["disk.file_bytes"]), fio_passes)
            fio_rounds.append(found)
            lines.append("fio after run %d: %s" % (index + 1, ", ".join(
                "%s %s" % (key.split(".", 1)[1], human_figure(key, value)) for key, value in found.items())))
    return documents, durations


def fio_job(arguments):
    command = ["fio", "--output-format=json", "--ioengine=psync", "--direct=1"] + arguments
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(command), result.stderr.decode()))
    return json.loads(result.stdout.decode())["jobs"][0]


def fio_round(folder, size, passes=3):
    """One round of fio shaped like one run of the disk-speed probe: a new
    file of the probe's size, then `passes` passes of each kind with the
    probe's statistic (the best for bytes/s, the median for reads/s and for
    the flush's latency)."""
    path = os.path.join(folder, "ulmora-fio-round-%d.tmp" % os.getpid())
    common = ["--name=ulmora", "--filename=" + path, "--size=%d" % size]
    try:
        fio_job(common + ["--rw=write", "--bs=1M", "--end_fsync=1"])
        write = max(fio_job(common + ["--rw=write", "--bs=1M", "--end_fsync=1"])["write"]["bw_bytes"]
                    for _ in range(passes))
        read = max(fio_job(common + ["--rw=read", "--bs=1M"])["read"]["bw_bytes"] for _ in range(passes))
        random_read = statistics.median(
            fio_job(common + ["--rw=randread", "--bs=4k", "--iodepth=1", "--time_based", "--runtime=250ms",
                              "--randrepeat=0"])["read"]["iops"] for _ in range(passes))
        syncs = []
        for _ in range(passes):
            job = fio_job(["--name=ulmora", "--filename=" + path, "--size=4k", "--rw=write", "--bs=4k",
                           "--fsync=1", "--time_based", "--runtime=250ms"])
            syncs.append((job["write"]["clat_ns"]["percentile"]["50.000000"] +
                          job["sync"]["lat_ns"]["percentile"]["50.000000"]) * 1e-9)
        return {
            "disk.sequential_write_bytes_per_second": write,
            "disk.sequential_read_bytes_per_second": read,
            "disk.random_read_iops_per_second": random_read,
            "disk.sync_latency_seconds": statistics.median(syncs),
        }
    finally:
        if os.path.exists(path):
            os.unlink(path)


# The upper 5 % points of the F distribution with (d, d) degrees of freedom,
# d = 1..19, from the standard tables: two series of n runs whose variances
# differ by less than F(n-1, n-1) could well come from equally noisy sources.
F_UPPER_5_PERCENT = [161.4, 19.0, 9.28, 6.39, 5.05, 4.28, 3.79, 3.44, 3.18, 2.98,
                     2.82, 2.69, 2.58, 2.48, 2.40, 2.33, 2.27, 2.22, 2.17]


def stability_verdict(spread, goal, bound, runs):
    """A figure meets its goal when it moves less than `goal`. Past it, a
    figure whose variance over `runs` runs is not significantly larger than
    fio's between the same runs (a one-sided F test at 5 %) is at the bound
    the device sets, which no probe can beat."""
    if spread <= goal:
        return "met"
    if bound is not None and 2 <= runs <= len(F_UPPER_5_PERCENT) + 1:
        critical = F_UPPER_5_PERCENT[runs - 2]
        ratio = (spread / bound) ** 2 if bound > 0 else float("inf")
        if ratio <= critical:
            return ("past %g %%, not noisier than fio's (variance ratio %.2f, below the 5 %% F point %.2f "
                    "for %d runs): at the disk's bound" % (goal * 100, ratio, critical, runs))
    return "**missed**"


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
                    marked = disturbed_keys(document)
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


def rows(build_dir, runs=10, rounds=3, fio_passes=3, smoke=False):
    """The table rows and the console text of the measuring runs."""
    lines = []
    runner = Runner(build_dir, lines)
    table = []
    try:
        # The goals hold for a quiet machine: the rows say how loaded it was.
        load = os.getloadavg()[0] if hasattr(os, "getloadavg") else None
        fio_rounds = [] if shutil.which("fio") else None
        documents, durations = quiet_runs(runner, runs, lines, fio_rounds, fio_passes)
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
        medians, spreads = {}, {}
        # Each run's figures and the ones it marked as disturbed.
        runs_seen = [(json_values(d), disturbed_keys(d)) for d in documents]
        for key, prefix, unit, goal in FIGURES:
            everything = [found[key] for found, _ in runs_seen if key in found]
            # A figure its probe marked as disturbed was not measured on a
            # quiet machine, and its reader was told so: the goal holds for
            # the rest, and the row shows both spreads.
            values = [found[key] for found, marked in runs_seen if key in found and key not in marked]
            if len(values) < 2:
                lines.append("%s: in %d of %d runs, not marked as disturbed" % (key, len(values), runs))
                continue
            left_out = len(everything) - len(values)
            medians[key] = statistics.median(values)
            spread = relative_stddev(values)
            theirs = [r[key] for r in fio_rounds or [] if key in r]
            bound = relative_stddev(theirs) if len(theirs) > 1 else None
            anchor = "—" if bound is None else "fio, one round of the same passes after each run: %s (%s–%s)" % (
                human_figure(key, statistics.median(theirs)), human_figure(key, min(theirs)),
                human_figure(key, max(theirs)))
            spreads[key] = (spread, goal, bound, len(values))
            table.append("| Stability over %s: `%s` | %s (%s–%s) | %s | — | relative standard deviation "
                         "≤ %g %%: %.1f %%%s%s, %s | — |" % (
                             runs_text, key, human_figure(key, medians[key]), human_figure(key, min(values)),
                             human_figure(key, max(values)), anchor, goal * 100, spread * 100,
                             "" if bound is None else " (fio's: %.1f %%)" % (bound * 100),
                             "" if not left_out else
                             " over the %d runs that did not mark it as disturbed (%.1f %% with the %d marked)" % (
                                 len(values), relative_stddev(everything) * 100, left_out),
                             stability_verdict(spread, goal, bound, len(values))))
        bases = [score_base(d)[0] for d in documents if score_base(d)[0]]
        uncertainties = [score_base(d)[1] for d in documents if score_base(d)[1] is not None]
        if len(bases) > 1:
            spread = relative_stddev(bases)
            # The base is the geometric mean of the subscores: with the disk's
            # held at its median, what is left is how far the processor and
            # memory move it.
            held = held_disk_bases(documents)
            held_spread = relative_stddev(held) if len(held) > 1 else None
            # Only the disk figures the disk subscore is made of (its
            # finding's source); the flush's latency is not one of them.
            disk_sources = score_sources(documents, "score.disk")
            disk_bound = all(stability_verdict(*spreads[k]) != "**missed**" for k in spreads if k in disk_sources)
            if spread <= SCORE_GOAL:
                verdict = "met"
            elif held_spread is not None and held_spread <= SCORE_GOAL and disk_bound:
                verdict = "past %g %% only through the disk's figures, which are at the disk's bound" % (
                    SCORE_GOAL * 100)
            else:
                verdict = "**missed**"
            table.append("| Stability over %s: `score.base` | %g (%g–%g); its own uncertainty ± %g "
                         "(median) | — | — | relative standard deviation ≤ %g %%: %.1f %% (range %.1f %% of the "
                         "median)%s, %s | — |" % (
                             runs_text, statistics.median(bases), min(bases), max(bases),
                             statistics.median(uncertainties) if uncertainties else float("nan"),
                             SCORE_GOAL * 100, spread * 100,
                             (max(bases) - min(bases)) / statistics.median(bases) * 100,
                             "" if held_spread is None else
                             "; with the disk subscore held at its median %.1f %%" % (held_spread * 100),
                             verdict))
        marked = sum(len(keys) for _, keys in runs_seen)
        figure_keys = {f[0] for f in FIGURES}
        table.append("| %s: figures marked as disturbed (other users of the machine) | %d of %d | — | — "
                     "| — | — |" % (runs_text[0].upper() + runs_text[1:], marked,
                                    sum(1 for found, _ in runs_seen for k in found if k in figure_keys)))

        if fio_rounds:
            # The same rounds as the stability rows: fio measured in the same
            # minutes as the probe, so the disk's drift moves both alike.
            for key, how in FIO_COMMANDS.items():
                theirs = [r[key] for r in fio_rounds if key in r]
                if key not in medians or not theirs:
                    continue
                ratio = medians[key] / statistics.median(theirs)
                low, high = FIO_BAND
                table.append("| Disk-speed probe's `%s` against fio (medians of the same %d rounds; the probe's "
                             "file size and folder) | %s | %s: %s | %.3g | ratio %g to %g: %s | — |" % (
                                 key, len(theirs), human_figure(key, medians[key]), how,
                                 human_figure(key, statistics.median(theirs)), ratio, low, high,
                                 "met" if low <= ratio <= high else "**missed**"))
        elif fio_rounds is None:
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
