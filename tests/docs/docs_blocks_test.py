#!/usr/bin/env python3
"""Runs the shell blocks of README.md and docs/*.md that are marked runnable,
against an install of the build, so that what the docs tell a user to type
keeps working.

A fenced block is classified by the HTML comment on the line before its
opening fence (GitHub does not show the comment):

    <!-- runnable -->                 a shell block the test runs
    <!-- not runnable: REASON -->     a shell block it cannot run here, and why
    <!-- file: PATH -->               a block whose text is a file the runnable
                                      blocks after it use (written to PATH)

Every sh, bash or shell block must carry one of the first two, so a new
block is either run or explained. For each document, the build is installed
into a prefix of its own; its blocks then run in order, each with
`bash -e -o pipefail`, in one scratch folder that holds `build` (a link to
the build folder, for the README's commands that name it) and `my-probe.tst`
(a probe module of the test's own, for blocks that install one), with HOME a
folder of their own and the prefix's bin/ first on PATH. The documents name
the install prefix as /usr/local or /opt/ulmora, as a user's would; both are
replaced with the test's prefix. The judges' settings in HOME require
nothing, so that `ulmora run` answers 0 on any machine: a non-zero status is
the block's failure, not the machine's verdict.

A failing block is reported with its document and line, the line of the
command that failed, and what the block printed. The recipe in `ulmora
--help` (its lines indented by six spaces) is run the same way.

Usage: docs_blocks_test.py --source DIR --build DIR --my-probe FILE
                           [--cmake CMAKE] [--self-test] [--keep] [DOCUMENT...]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SHELL_LANGUAGES = {"sh", "bash", "shell"}
PREFIXES = ("/opt/ulmora", "/usr/local")
BLOCK_TIMEOUT = 600
MARKER = re.compile(r"^\s*<!--\s*(runnable|not runnable|file)\s*(?::\s*(.*?))?\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(```+)\s*([A-Za-z0-9_+-]*)\s*$")

# Nothing required: every threshold of the bundled requirements judge that
# is not 0 by default, set to 0 ("not required").
PERMISSIVE_PROFILE = """REGEDIT4

[HKEY_CURRENT_USER\\Software\\Ulmora\\Judges\\Requirements]
"cpu_logical_minimum_count"="0"
"cpu_logical_recommended_count"="0"
"memory_total_minimum_bytes"="0"
"memory_total_recommended_bytes"="0"
"storage_program_available_minimum_bytes"="0"
"storage_program_available_recommended_bytes"="0"
"""


class Block:
    def __init__(self, path, line, language, text, marker, argument):
        self.path = path          # the document
        self.line = line          # the line of the opening fence, from 1
        self.language = language
        self.text = text
        self.marker = marker      # "runnable", "not runnable", "file" or None
        self.argument = argument  # the reason or the file's path

    def where(self):
        return "%s:%d" % (self.path, self.line)


def parse_blocks(path, text):
    """The fenced blocks of a Markdown text, each with the marker on the line
    before its opening fence. Fences may be indented (inside a list item);
    the block's lines lose that indentation."""
    blocks = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        indent, fence, language = opening.group(1), opening.group(2), opening.group(3).lower()
        marker = argument = None
        if i > 0:
            found = MARKER.match(lines[i - 1])
            if found:
                marker, argument = found.group(1), found.group(2)
        body = []
        j = i + 1
        while j < len(lines) and lines[j].strip() != fence:
            line = lines[j]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            j += 1
        if j >= len(lines):
            raise ValueError("%s:%d: the block is never closed" % (path, i + 1))
        blocks.append(Block(path, i + 1, language, "\n".join(body) + "\n", marker, argument))
        i = j + 1
    return blocks


def problems_of(blocks):
    """What is wrong with the documents' markers, as "FILE:LINE: reason"."""
    problems = []
    for block in blocks:
        if block.language in SHELL_LANGUAGES and block.marker not in ("runnable", "not runnable"):
            problems.append("%s: a %s block must be marked <!-- runnable --> or <!-- not runnable: REASON -->"
                            % (block.where(), block.language))
        if block.marker == "not runnable" and not block.argument:
            problems.append("%s: <!-- not runnable --> needs a reason" % block.where())
        if block.marker == "runnable" and block.language not in SHELL_LANGUAGES:
            problems.append("%s: only sh, bash or shell blocks can be runnable" % block.where())
        if block.marker == "file":
            name = block.argument or ""
            if not name or os.path.isabs(name) or ".." in name.split("/"):
                problems.append("%s: <!-- file: PATH --> needs a relative path inside the scratch folder"
                                % block.where())
    return problems


def with_prefix(text, prefix):
    """The block with the documents' install prefixes replaced by `prefix`."""
    for documented in PREFIXES:
        text = re.sub(re.escape(documented) + r"(?=/|\s|$|\"|')", prefix, text)
    return text


class Scratch:
    """One document's install, home and working folder."""

    def __init__(self, args, name):
        self.root = tempfile.mkdtemp(prefix="ulmora-docs-%s-" % name)
        self.prefix = os.path.join(self.root, "prefix")
        self.home = os.path.join(self.root, "home")
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.home)
        os.makedirs(self.work)
        subprocess.run([args.cmake, "--install", args.build, "--prefix", self.prefix],
                       check=True, stdout=subprocess.DEVNULL)
        os.symlink(os.path.abspath(args.build), os.path.join(self.work, "build"))
        shutil.copy(args.my_probe, os.path.join(self.work, "my-probe.tst"))
        self.env = dict(os.environ)
        # XDG_DATA_HOME too: the runs' history is the scratch HOME's own.
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "ULMORA_SYSROOT", "ULMORA_CAPTURE", "NO_COLOR",
                     "CDPATH"):
            self.env.pop(name, None)
        self.env.update(HOME=self.home, PATH=os.path.join(self.prefix, "bin") + os.pathsep + self.env["PATH"])
        profile = os.path.join(self.root, "permissive.reg")
        with open(profile, "w") as f:
            f.write(PERMISSIVE_PROFILE)
        subprocess.run(["ulmora", "config", "import", profile], check=True, env=self.env,
                       stdout=subprocess.DEVNULL)

    def write(self, block):
        path = os.path.join(self.work, block.argument)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(block.text)

    def run(self, block):
        """Runs a block; returns None when it succeeded, else what went wrong."""
        script = os.path.join(self.root, "block.sh")
        failed = os.path.join(self.root, "failed-line")
        if os.path.exists(failed):
            os.unlink(failed)
        with open(script, "w") as f:
            # The trap shares the first line with the block's first command,
            # so the script's line numbers are the block's.
            f.write("trap 'printf \"%%s %%s\\n\" \"$LINENO\" \"$?\" > %s' ERR; " % shell_quote(failed))
            f.write(with_prefix(block.text, self.prefix))
        try:
            proc = subprocess.run(["bash", "-e", "-o", "pipefail", script], cwd=self.work, env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=BLOCK_TIMEOUT)
        except subprocess.TimeoutExpired as expired:
            return "%s: the block ran past %d s\n%s" % (block.where(), BLOCK_TIMEOUT,
                                                        (expired.output or b"").decode(errors="replace"))
        if proc.returncode == 0:
            return None
        where = block.where()
        command = ""
        if os.path.exists(failed):
            with open(failed) as f:
                number, status = f.read().split()
            offset = int(number)
            source_line = block.text.split("\n")[offset - 1] if offset >= 1 else ""
            where = "%s:%d" % (block.path, block.line + offset)
            command = ": `%s` exited %s" % (source_line.strip(), status)
        return "%s%s (the block exited %d)\n%s" % (where, command or ": the block failed", proc.returncode,
                                                   proc.stdout.decode(errors="replace"))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def help_recipe(args):
    """Runs the commands that `ulmora --help` shows (its lines indented by
    six spaces); returns (1, failures)."""
    scratch = Scratch(args, "help")
    try:
        text = subprocess.run(["ulmora", "--help"], env=scratch.env, stdout=subprocess.PIPE,
                              check=True).stdout.decode()
        lines = [line[6:] for line in text.split("\n") if re.match(r"^ {6}\S", line)]
        if not lines:
            return 1, ["ulmora --help: no command lines (indented by six spaces) found"]
        block = Block("ulmora --help", 0, "sh", "\n".join(lines) + "\n", "runnable", None)
        failure = scratch.run(block)
        return 1, [failure] if failure else []
    finally:
        scratch.remove()


def documents(source):
    paths = [os.path.join(source, "README.md")]
    folder = os.path.join(source, "docs")
    paths += [os.path.join(folder, name) for name in sorted(os.listdir(folder)) if name.endswith(".md")]
    return paths


def run_document(args, path, display):
    """Runs one document's blocks; returns (number run, failures)."""
    with open(path, encoding="utf-8") as f:
        blocks = parse_blocks(display, f.read())
    if not any(block.marker == "runnable" for block in blocks):
        return 0, []
    scratch = Scratch(args, os.path.splitext(os.path.basename(path))[0])
    failures = []
    count = 0
    try:
        for block in blocks:
            if block.marker == "file":
                scratch.write(block)
            elif block.marker == "runnable":
                count += 1
                print("running %s" % block.where(), flush=True)
                failure = scratch.run(block)
                if failure:
                    failures.append(failure)
    finally:
        if failures and args.keep:
            print("kept %s" % scratch.root)
        else:
            scratch.remove()
    return count, failures


class SelfTest(unittest.TestCase):
    """The harness itself: markers read, a failing line found, nothing
    unmarked let through."""

    DOCUMENT = "\n".join([
        "# A document",                      # 1
        "<!-- runnable -->",                 # 2
        "```sh",                             # 3
        "true",                              # 4
        "false | true",                      # 5
        "echo after",                        # 6
        "```",                               # 7
        "- a list item:",                    # 8
        "  <!-- not runnable: needs root -->",  # 9
        "  ```sh",                           # 10
        "  useradd someone",                 # 11
        "  ```",                             # 12
        "```sh",                             # 13
        "echo unmarked",                     # 14
        "```",                               # 15
        "<!-- file: sub/notes.txt -->",      # 16
        "```",                               # 17
        "written",                           # 18
        "```",                               # 19
        "<!-- runnable -->",                 # 20
        "```sh",                             # 21
        "test \"$(cat sub/notes.txt)\" = written",  # 22
        "ls /opt/ulmora/lib >/dev/null",     # 23
        "grep -q never-there sub/notes.txt",  # 24
        "echo not reached",                  # 25
        "```",                               # 26
        "",
    ])

    def test_markers_and_indented_fences(self):
        blocks = parse_blocks("doc.md", self.DOCUMENT)
        self.assertEqual([(b.line, b.marker, b.argument) for b in blocks],
                         [(3, "runnable", None), (10, "not runnable", "needs root"), (13, None, None),
                          (17, "file", "sub/notes.txt"), (21, "runnable", None)])
        self.assertEqual(blocks[1].text, "useradd someone\n")
        self.assertEqual(problems_of(blocks), [
            "doc.md:13: a sh block must be marked <!-- runnable --> or <!-- not runnable: REASON -->"])

    def test_unclosed_block_is_an_error(self):
        with self.assertRaises(ValueError):
            parse_blocks("doc.md", "```sh\necho\n")

    def test_prefixes_replaced_as_whole_folders(self):
        self.assertEqual(with_prefix("cp a /opt/ulmora/lib/x /usr/local/bin\n/opt/ulmora-copy /usr/locale",
                                     "/P"),
                         "cp a /P/lib/x /P/bin\n/opt/ulmora-copy /usr/locale")

    def test_failing_line_reported(self):
        scratch = FakeScratch()
        try:
            blocks = parse_blocks("doc.md", self.DOCUMENT)
            # The left side of a pipeline fails the block too.
            failure = scratch.run(blocks[0])
            self.assertTrue(failure.startswith("doc.md:5: `false | true` exited 1"), failure)
            self.assertNotIn("after", failure)
            scratch.write(blocks[3])
            failure = scratch.run(blocks[4])
            self.assertTrue(failure.startswith("doc.md:24: `grep -q never-there sub/notes.txt` exited 1"),
                            failure)
            self.assertNotIn("not reached", failure)
        finally:
            scratch.remove()


class FakeScratch(Scratch):
    """A scratch folder without an install, for the harness's own tests."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="ulmora-docs-self-")
        self.prefix = os.path.join(self.root, "prefix")
        self.work = os.path.join(self.root, "work")
        os.makedirs(os.path.join(self.prefix, "lib"))
        os.makedirs(self.work)
        self.env = dict(os.environ)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--my-probe", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder of a failing document")
    parser.add_argument("--self-test", action="store_true", help="also test the harness itself")
    parser.add_argument("only", nargs="*", help="only these documents (paths relative to the source)")
    args = parser.parse_args()

    if args.self_test:
        result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=1).result
        if not result.wasSuccessful():
            return 1

    paths = documents(args.source)
    if args.only:
        paths = [os.path.join(args.source, name) for name in args.only]
    problems = []
    parsed = {}
    for path in paths:
        display = os.path.relpath(path, args.source)
        with open(path, encoding="utf-8") as f:
            try:
                parsed[path] = parse_blocks(display, f.read())
            except ValueError as error:
                problems.append(str(error))
                continue
        problems += problems_of(parsed[path])
    if problems:
        print("\n".join(problems))
        return 1

    total = 0
    failures = []
    for path in paths:
        count, failed = run_document(args, path, os.path.relpath(path, args.source))
        total += count
        failures += failed
    if not args.only:
        count, failed = help_recipe(args)
        total += count
        failures += failed
    for failure in failures:
        print("FAILED " + failure)
    if total == 0:
        print("no block is marked <!-- runnable -->")
        return 1
    print("%d runnable blocks, %d failed" % (total, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
