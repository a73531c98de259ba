#!/usr/bin/env python3
"""`ulmora run --profile` end to end: the real ulmora with the info probes,
the disks probe, the requirements judge and the shipped profiles beside it
(tests/fixtures/profiles.cmake), run against fixture machines made of small
files (ULMORA_SYSROOT), each with its own settings store. Every machine gets
the verdict a person reading Windows 11's published minimum would give, with
a reason for each requirement; a run with a profile leaves the store as it
was; `ulmora profiles` lists what is installed; a bad profile stops the run.

Under Wine (--emulator) only the cases that need no fixture machine run,
against the machine Wine shows: no TPM there, so windows-11 is not met, with
that reason; the real registry is left alone.

Usage: profiles_test.py --root DIR --schema FILE [--exe NAME] [--emulator A,B] [TEST...]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def windows():
    return bool(ARGS.emulator)
GLOBAL = "-8be4df61-93ca-11d2-aa0d-00e098032b8c"
WINDOWS_11 = ["cpu.features", "cpu.physical", "cpu.base_frequency", "memory.total",
              "disk.program.size", "firmware.uefi", "firmware.secure_boot.capable",
              "tpm.present", "tpm.version"]


class Machine:
    """A machine as the files the probes read below ULMORA_SYSROOT."""

    def __init__(self, root, boot="uefi", secure_boot=1, setup_mode=0, tpm="2.0", cores=4,
                 ghz="2.40", memory_kib=8 * 1024 * 1024, flags="fpu sse2 lm vmx",
                 disk_gb=256, program_disk_kept=True):
        self.root = root
        cpuinfo = ""
        for cpu in range(cores):
            cpuinfo += ("processor\t: %d\nvendor_id\t: GenuineIntel\n"
                        "model name\t: Intel(R) Core(TM) i5-1135G7 CPU @ %sGHz\n"
                        "flags\t\t: %s\n\n" % (cpu, ghz, flags))
            topology = "/sys/devices/system/cpu/cpu%d/topology/" % cpu
            self.file(topology + "physical_package_id", "0\n")
            self.file(topology + "core_cpus_list", "%d\n" % cpu)
        self.file("/sys/devices/system/cpu/online", "0-%d\n" % (cores - 1) if cores > 1 else "0\n")
        self.file("/proc/cpuinfo", cpuinfo)
        self.file("/proc/meminfo", "MemTotal:       %d kB\nMemAvailable:   %d kB\n"
                  % (memory_kib, memory_kib // 2))
        for name, value in (("bios_vendor", "LENOVO"), ("bios_version", "N32ET91W (1.67 )"),
                            ("bios_date", "03/14/2023"), ("board_vendor", "LENOVO"),
                            ("board_name", "20XWCTO1WW"), ("sys_vendor", "LENOVO"),
                            ("product_name", "20XWCTO1WW")):
            self.file("/sys/class/dmi/id/" + name, value + "\n")
        os.makedirs(os.path.join(root, "sys/class/net"), exist_ok=True)
        os.makedirs(os.path.join(root, "sys/block"), exist_ok=True)
        # One NVMe disk, and (as `ulmora capture` keeps it) the device number
        # of the disk the program ran from.
        device = "/sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1"
        self.file(device + "/size", "%d\n" % (disk_gb * 10 ** 9 // 512))
        self.file(device + "/removable", "0\n")
        self.file(device + "/queue/rotational", "0\n")
        self.file(device + "/device/model", "Samsung SSD 980\n")
        self.link("/sys/block/nvme0n1", "../devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1")
        self.link("/sys/dev/block/259:0", "../../devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1")
        if program_disk_kept:
            self.file("/ulmora-capture/program-disk", "259:0\n")
        if boot == "uefi":
            efivars = "/sys/firmware/efi/efivars/"
            self.file(efivars + "BootCurrent" + GLOBAL, b"\x06\0\0\0\x01\0")
            if secure_boot is not None:
                self.file(efivars + "SecureBoot" + GLOBAL, b"\x06\0\0\0" + bytes([secure_boot]))
            if setup_mode is not None:
                self.file(efivars + "SetupMode" + GLOBAL, b"\x06\0\0\0" + bytes([setup_mode]))
        else:
            os.makedirs(os.path.join(root, "sys/firmware/acpi/tables"), exist_ok=True)
        if tpm == "2.0":
            self.file("/sys/class/tpm/tpm0/tpm_version_major", "2\n")
        elif tpm == "1.2":
            self.file("/sys/class/tpm/tpm0/device/caps",
                      "Manufacturer: 0x49465800\nTCG version: 1.2\nFirmware version: 3.17\n")

    def link(self, path, target):
        full = os.path.join(self.root, path.lstrip("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if os.path.lexists(full):
            os.remove(full)
        os.symlink(target, full)

    def file(self, path, content):
        full = os.path.join(self.root, path.lstrip("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as handle:
            handle.write(content.encode() if isinstance(content, str) else content)


class Ulmora:
    """The fixture's ulmora with a settings store of its own."""

    def __init__(self, test):
        self.folder = tempfile.mkdtemp(prefix="ulmora-profiles-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        self.env = dict(os.environ)
        self.env.update({"HOME": self.folder, "XDG_CONFIG_HOME": self.folder, "NO_COLOR": "1"})
        self.env.pop("ULMORA_RUN_SETTINGS", None)

    def machine(self, name, **shape):
        root = os.path.join(self.folder, "machines", name)
        Machine(root, **shape)
        return root

    def run(self, *args, sysroot=None):
        env = dict(self.env)
        if sysroot is not None:
            env["ULMORA_SYSROOT"] = sysroot
        command = [os.path.join(ARGS.root, ARGS.exe)] + list(args)
        if ARGS.emulator:
            command = ARGS.emulator.split(",") + command
        return subprocess.run(command, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                              universal_newlines=True)

    def store_text(self):
        """Every file of the settings store, for before/after comparisons."""
        files = {}
        for folder, _, names in os.walk(self.folder):
            if "machines" in os.path.relpath(folder, self.folder).split(os.sep):
                continue
            for name in names:
                with open(os.path.join(folder, name), "rb") as handle:
                    files[os.path.relpath(os.path.join(folder, name), self.folder)] = handle.read()
        return files


def findings(report):
    judge = [j for j in report["judges"] if j["name"] == "Requirements"]
    return {f["key"]: f for f in judge[0]["findings"]} if judge else {}


@unittest.skipIf(os.name != "posix" or "--emulator" in sys.argv, "fixture machines are Linux files")
class Windows11OnFixtureMachines(unittest.TestCase):
    # name, machine shape, answer, {finding: (status, text in the note or the
    # measured word)}; every other requirement of the profile is met. The
    # program's disk comes from the capture's record of it; a captured machine
    # without that record cannot tell the disk's size, and says so.
    CASES = [
        ("UEFI, Secure Boot on, TPM 2.0", {}, 0, {}),
        ("Secure Boot capable but off", {"secure_boot": 0}, 0, {}),
        ("Secure Boot in setup mode", {"secure_boot": 0, "setup_mode": 1}, 0, {}),
        ("UEFI firmware without Secure Boot", {"secure_boot": None, "setup_mode": None}, 2,
         {"firmware.secure_boot.capable": ("below minimum", "no")}),
        ("legacy BIOS", {"boot": "bios"}, 2,
         {"firmware.uefi": ("below minimum", "legacy BIOS"),
          "firmware.secure_boot.capable": ("below minimum", "Secure Boot needs UEFI boot")}),
        ("no TPM", {"tpm": None}, 2,
         {"tpm.present": ("below minimum", "no"),
          "tpm.version": ("below minimum", "the machine has no TPM")}),
        ("TPM 1.2", {"tpm": "1.2"}, 2,
         {"tpm.version": ("below minimum", "40.0 % below the minimum")}),
        ("one core, 4 GB sold", {"cores": 1, "memory_kib": 3900 * 1024}, 2,
         {"cpu.physical": ("below minimum", "50.0 % below the minimum")}),
        ("2 GiB of memory", {"memory_kib": 2 * 1024 * 1024}, 2,
         {"memory.total": ("below minimum", "50.0 % below the minimum")}),
        ("800 MHz", {"ghz": "0.80"}, 2,
         {"cpu.base_frequency": ("below minimum", "20.0 % below the minimum")}),
        ("a 32-bit CPU", {"flags": "fpu sse2 vmx"}, 2,
         {"cpu.features": ("below minimum", "missing: lm")}),
        ("a 32 GB disk", {"disk_gb": 32}, 2,
         {"disk.program.size": ("below minimum", "50.0 % below the minimum")}),
        ("a capture that kept no program disk", {"program_disk_kept": False}, 3,
         {"disk.program.size": ("not measured", "not known in a replay")}),
    ]

    def test_each_machine_gets_its_verdict_with_a_reason_per_requirement(self):
        ulmora = Ulmora(self)
        for name, shape, answer, unmet in self.CASES:
            with self.subTest(name):
                root = ulmora.machine(name.replace(" ", "_").replace(",", ""), **shape)
                done = ulmora.run("run", "--profile", "windows-11", "--json", sysroot=root)
                self.assertEqual(done.returncode, answer, done.stderr)
                report = json.loads(done.stdout)
                self.assertEqual(report["answer"], answer)
                self.assertTrue(report["profile"].startswith("windows-11 ("), report["profile"])
                self.assertIsNone(report["settings_problem"])
                found = findings(report)
                for key in WINDOWS_11:
                    finding = found[key]
                    status, text = unmet.get(key, ("met", ""))
                    self.assertEqual(finding["status"], status, (key, finding))
                    shown = finding["note"] + " " + str(finding.get("measured_text", ""))
                    self.assertIn(text, shown, key)
                    # A reason for each requirement: a figure, or a note.
                    self.assertTrue(finding["measured"] is not None or finding.get("measured_text")
                                    or finding["note"], (key, finding))
                # The requirements the profile does not name are not required.
                for key in ("cpu.logical", "storage.program.available", "firmware.secure_boot.enabled"):
                    self.assertIn("not required", found[key]["note"], key)

    def test_the_human_report_shows_required_yes_and_no(self):
        ulmora = Ulmora(self)
        done = ulmora.run("run", "--profile", "windows-11", sysroot=ulmora.machine("bios", boot="bios", tpm=None))
        self.assertEqual(done.returncode, 2, done.stderr)
        uefi = [line for line in done.stdout.splitlines() if line.split()[:3] == ["FAIL", "UEFI", "boot"]]
        self.assertEqual(len(uefi), 1, done.stdout)
        self.assertIn(" no ", uefi[0])
        self.assertIn("(required)", uefi[0])
        self.assertIn("Profile windows-11 (", done.stdout)
        tpm = [line for line in done.stdout.splitlines() if line.split()[:3] == ["FAIL", "TPM", "present"]]
        self.assertEqual(len(tpm), 1, done.stdout)
        self.assertIn(" no ", tpm[0])
        passed = [line for line in done.stdout.splitlines() if line.split()[:4] == ["ok", "Virtualization", "extensions", "(vmx"]]
        self.assertEqual(len(passed), 1, done.stdout)
        self.assertIn(" yes ", passed[0])


class ProfileCommands(unittest.TestCase):
    def test_profiles_lists_the_shipped_ones_with_their_descriptions(self):
        done = Ulmora(self).run("profiles")
        self.assertEqual(done.returncode, 0, done.stderr)
        names = [line.split()[0] for line in done.stdout.splitlines()]
        self.assertEqual(names, ["build-server", "desktop-app", "windows-11", "workstation"])
        for line in done.stdout.splitlines():
            self.assertNotIn("(no description)", line)
        self.assertIn("TPM 2.0", [l for l in done.stdout.splitlines() if l.startswith("windows-11")][0])

    @unittest.skipIf("--emulator" in sys.argv, "a copy of the program needs its DLLs beside it")
    def test_with_none_installed_profiles_says_where_it_looked(self):
        ulmora = Ulmora(self)
        copy = os.path.join(ulmora.folder, "bare")
        os.makedirs(copy)
        shutil.copy2(os.path.join(ARGS.root, ARGS.exe), copy)
        done = subprocess.run([os.path.join(copy, ARGS.exe), "profiles"], env=ulmora.env, timeout=60,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        self.assertEqual(done.returncode, 66, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertIn("no profile is installed in " + os.path.join(os.path.realpath(copy), "profiles"), done.stderr)
        # and a name then says that none is installed
        done = subprocess.run([os.path.join(copy, ARGS.exe), "run", "--profile", "windows-11"], env=ulmora.env,
                              timeout=60, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        self.assertEqual(done.returncode, 66, done.stderr)
        self.assertIn("none is installed", done.stderr)

    @unittest.skipIf("--emulator" in sys.argv, "under Wine the store is the prefix's real registry")
    def test_a_run_with_a_profile_leaves_the_store_as_it_was(self):
        ulmora = Ulmora(self)
        root = ulmora.machine("ready")
        # A stored threshold this machine fails; the profile does not ask for it.
        for name, value in (("memory_total_recommended_bytes", "128GiB"), ("memory_total_minimum_bytes", "64GiB")):
            done = ulmora.run("config", "set", name, value)
            self.assertEqual(done.returncode, 0, done.stderr)
        shown = ulmora.run("config", "show")
        stored = ulmora.store_text()
        done = ulmora.run("run", "--profile", "windows-11", "--json", sysroot=root)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(findings(json.loads(done.stdout))["memory.total"]["status"], "met")
        after = ulmora.run("config", "show")
        self.assertEqual(after.stdout, shown.stdout)
        # Nothing at all is written: neither the profile nor a last verdict.
        self.assertEqual(ulmora.store_text(), stored)
        self.assertIn("memory_total_minimum_bytes = 68719476736", after.stdout)
        # Without the profile, the stored threshold decides again.
        plain = ulmora.run("run", "--json", sysroot=root)
        self.assertEqual(findings(json.loads(plain.stdout))["memory.total"]["status"], "below minimum")
        self.assertIsNone(json.loads(plain.stdout)["profile"])

    @unittest.skipIf("--emulator" in sys.argv, "under Wine the store is the prefix's real registry")
    def test_config_import_of_a_profile_still_stores_it(self):
        ulmora = Ulmora(self)
        self.assertEqual(ulmora.run("config", "set", "cpu_logical_recommended_count", "64").returncode, 0)
        profile = os.path.join(ARGS.root, "profiles", "windows-11.reg")
        done = ulmora.run("config", "import", profile)
        self.assertEqual(done.returncode, 0, done.stderr)
        shown = ulmora.run("config", "show").stdout
        for line in ("uefi_boot_required = 1", "tpm_version_minimum = 2", "cpu_features = lm",
                     "disk_program_size_minimum_bytes = 64000000000",
                     # the profile resets what it does not name
                     "cpu_logical_recommended_count = 0"):
            self.assertIn(line, shown)
        # and the next plain run judges with it
        run = ulmora.run("run", "--json", sysroot=ulmora.machine("bios", boot="bios"))
        self.assertEqual(findings(json.loads(run.stdout))["firmware.uefi"]["status"], "below minimum")

    def test_every_shipped_profile_is_taken_by_the_judge(self):
        ulmora = Ulmora(self)
        root = None if windows() else ulmora.machine("ready")
        for name in ("desktop-app", "windows-11", "build-server", "workstation"):
            with self.subTest(name):
                done = ulmora.run("run", "--profile", name, "--json", sysroot=root)
                self.assertIn(done.returncode, (0, 1, 2, 3), done.stderr)
                self.assertEqual(done.stderr.count("ulmora:"), 0, done.stderr)
                report = json.loads(done.stdout)
                self.assertEqual(report["answer"], done.returncode)

    def test_a_bad_profile_stops_the_run_naming_the_file_and_the_reason(self):
        ulmora = Ulmora(self)
        folder = ulmora.folder
        def write(name, text):
            path = os.path.join(folder, name)
            with open(path, "w") as handle:
                handle.write(text)
            return native(path)
        key = "[HKEY_CURRENT_USER\\Software\\Ulmora\\Judges\\Requirements]\n"
        cases = [
            ("no such name", "windows-12", 66, "no profile named windows-12 in "),
            # an unset variable in a script: never a run against the stored settings
            ("an empty name", "", 64, "--profile: a profile name or file is needed, not an empty one"),
            ("no such file", native(os.path.join(folder, "missing.reg")), 66, "cannot open the profile "),
            ("an unknown setting", write("unknown.reg", "REGEDIT4\n" + key + "\"tpm_colour\"=\"blue\"\n"), 64,
             "unknown.reg:3: judge requirements has no setting 'tpm_colour'"),
            ("a refused value", write("refused.reg", "REGEDIT4\n" + key + "\"disk_program_kind_minimum\"=\"sata\"\n"),
             64, "refused.reg:3: "),
            ("a refused pair", write("pair.reg", "REGEDIT4\n" + key +
                                     "\"disk_program_kind_minimum\"=\"nvme\"\n\"disk_program_kind_recommended\"=\"hdd\"\n"),
             64, "pair.reg:"),
            ("not a profile", write("text.reg", "hello\n"), 64, "text.reg:1: not a registry profile"),
            ("a key of no judge", write("other.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"1\"\n"),
             64, "other.reg:2: [HKEY_CURRENT_USER\\Software\\Other] is not the settings key of an installed judge"),
        ]
        for name, argument, status, message in cases:
            with self.subTest(name):
                done = ulmora.run("run", "--profile", argument, "--json",
                                  sysroot=None if windows() else ulmora.machine("ready"))
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "", "no report of a run against other thresholds")


def native(path):
    """A path of this machine as the program under test sees it."""
    return "Z:" + path.replace("/", "\\") if windows() else path


class UnderWine(unittest.TestCase):
    """The machine Wine shows: no TPM, no Secure Boot state."""

    @unittest.skipUnless("--emulator" in sys.argv, "Wine only")
    def test_windows_11_answers_not_met_with_a_reason(self):
        done = Ulmora(self).run("run", "--profile", "windows-11", "--json")
        self.assertEqual(done.returncode, 2, done.stderr)
        report = json.loads(done.stdout)
        found = findings(report)
        self.assertEqual(found["tpm.present"]["status"], "below minimum")
        self.assertNotEqual(found["tpm.present"]["note"], "")
        self.assertEqual(found["tpm.version"]["status"], "below minimum")
        self.assertTrue(found["tpm.version"]["note"])
        for key in WINDOWS_11:
            self.assertTrue(found[key]["note"] or found[key].get("measured_text") or found[key]["measured"] is not None, key)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--exe", default="ulmora")
    parser.add_argument("--emulator", default="")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
