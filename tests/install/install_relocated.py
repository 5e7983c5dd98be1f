#!/usr/bin/env python3
"""An installed tree works wherever it is moved.

Installs the build into a temporary prefix (cmake --install ... --strip), moves that folder
elsewhere and checks the moved tree: the standard layout, a desktop entry with its icon,
no file naming the source or build folder, the program started from there showing its first
frame and reading its brand from its own resources (or from VL_RESOURCES_DIR when set), and
the media library loading from beside it.

    install_relocated.py --cmake CMAKE --build DIR --source DIR --libdir DIR
                         --identifier ID --name NAME --build-type TYPE --probe MEDIA_PROBE
"""
import argparse
import json
import os
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

ARGS = None
START_TIMEOUT_S = 120  # a bound for a failing start, not a wait


def read_entry(path):
    """The keys of a desktop entry's [Desktop Entry] group."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("["):
                group = line.strip()
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
    return keys


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


PATH_BYTE = re.compile(rb"[A-Za-z0-9_.+@/-]")
SOURCE_FILE = re.compile(r"\.(c|cc|cpp|h|hpp)$")


def named_paths(data, folder):
    """Paths under `folder` named in `data`, as UTF-8 or UTF-16 text (QStringLiteral)."""
    found = []
    for encoding, width in (("utf-8", 1), ("utf-16-le", 2)):
        needle = folder.encode(encoding)
        start = data.find(needle)
        while start >= 0:
            end = start + len(needle)
            while end + width <= len(data) and PATH_BYTE.fullmatch(data[end:end + 1]) and \
                    (width == 1 or data[end + 1] == 0):
                end += width
            found.append(data[start:end].decode(encoding))
            start = data.find(needle, end)
    return found


class RelocatedInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vl-install-")
        staged = os.path.join(cls.work, "staged", "prefix")
        subprocess.run([ARGS.cmake, "--install", ARGS.build, "--prefix", staged, "--strip"],
                       check=True, stdout=subprocess.DEVNULL)
        cls.prefix = os.path.join(cls.work, "elsewhere", "moved prefix")
        os.makedirs(os.path.dirname(cls.prefix))
        shutil.move(staged, cls.prefix)
        cls.program = os.path.join(cls.prefix, "bin", "vortelane")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def installed_files(self):
        for folder, _, files in os.walk(self.prefix):
            for name in files:
                yield os.path.join(folder, name)

    def test_layout(self):
        self.assertTrue(os.access(self.program, os.X_OK), "bin/vortelane")
        media = self.path(ARGS.libdir, "vortelane", "libkit_media.so")
        self.assertTrue(os.path.isfile(media), media)
        # Every resource, as the source has it.
        source = os.path.join(ARGS.source, "resources")
        expected = sorted(os.path.relpath(os.path.join(d, n), source)
                          for d, _, names in os.walk(source) for n in names)
        data = self.path("share", "vortelane")
        installed = sorted(os.path.relpath(os.path.join(d, n), data)
                           for d, _, names in os.walk(data) for n in names)
        self.assertIn("customer.json", installed)
        self.assertEqual(installed, expected)

    def test_desktop_entry_and_icon(self):
        entry = read_entry(self.path("share", "applications", ARGS.identifier + ".desktop"))
        self.assertEqual(entry.get("Type"), "Application")
        self.assertEqual(entry.get("Name"), ARGS.name)
        self.assertEqual(entry.get("Exec"), "vortelane")
        self.assertEqual(entry.get("Icon"), ARGS.identifier)
        icons = self.path("share", "icons", "hicolor")
        for size in (48, 128, 256):
            with self.subTest(size=size):
                icon = os.path.join(icons, "%dx%d" % (size, size), "apps",
                                    ARGS.identifier + ".png")
                self.assertEqual(png_size(icon), (size, size), icon)
        svg = ElementTree.parse(os.path.join(icons, "scalable", "apps", ARGS.identifier + ".svg"))
        self.assertEqual(svg.getroot().tag, "{http://www.w3.org/2000/svg}svg")

    def test_no_file_names_the_source_or_build_folder(self):
        # Debug builds keep the names of source files for their diagnostics: those alone
        # may stay.
        folders = {os.path.realpath(ARGS.source), os.path.realpath(ARGS.build),
                   ARGS.source.rstrip("/"), ARGS.build.rstrip("/")}
        named = []
        for file in self.installed_files():
            with open(file, "rb") as f:
                data = f.read()
            for folder in folders:
                named += ["%s: %s" % (os.path.relpath(file, self.prefix), path)
                          for path in named_paths(data, folder)
                          if not SOURCE_FILE.search(path)]
        self.assertEqual(sorted(set(named)), [])

    def environment(self, name):
        """The surroundings of one run: a fresh home, no session bus, no VL_ settings."""
        home = os.path.join(self.work, "home-" + name)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.chmod(home, stat.S_IRWXU)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VL_", "XDG_", "DBUS_", "QT_"))}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime,
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"),
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/vl-no-bus",
                   QT_QPA_PLATFORM="offscreen")
        return env

    def start(self, env):
        """Starts the program from the moved tree and answers the keys of the desktop entry
        for its links, which it writes once its start-up has read the brand (customer.json)
        from its resources, after its first frame (the launch image)."""
        env = dict(env, VL_FIRST_FRAME_MARKER="1")
        applications = os.path.join(env["XDG_DATA_HOME"], "applications")
        log = os.path.join(env["HOME"], "program.log")
        with open(log, "wb") as errors:
            process = subprocess.Popen([self.program], cwd=self.work, env=env,
                                       stdout=subprocess.PIPE, stderr=errors)
        output, entry = b"", None
        try:
            deadline = time.monotonic() + START_TIMEOUT_S
            while b"first-frame\n" not in output or entry is None:
                if process.poll() is not None or time.monotonic() > deadline:
                    break
                if select.select([process.stdout], [], [], 0.1)[0]:
                    output += os.read(process.stdout.fileno(), 4096)
                if os.path.isdir(applications):
                    names = [n for n in os.listdir(applications)
                             if n.startswith(ARGS.identifier + ".") and n.endswith(".desktop")]
                    entry = os.path.join(applications, names[0]) if names else None
            ended = process.poll()
        finally:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            process.stdout.close()
        with open(log, errors="replace") as f:
            tail = f.read()[-3000:]
        self.assertIsNone(ended, "the program ended (%s) before its start-up was done:\n%s"
                          % (ended, tail))
        self.assertIn(b"first-frame\n", output, tail)
        self.assertIsNotNone(entry, "no desktop entry for links:\n" + tail)
        keys = read_entry(entry)
        self.assertEqual(keys.get("Exec"), '"%s" %%u' % os.path.realpath(self.program))
        return keys

    def scheme(self, customer_id):
        """The links' scheme: the brand's id, then "-" and the build type unless release."""
        return customer_id if ARGS.build_type == "release" \
            else "%s-%s" % (customer_id, ARGS.build_type)

    def test_program_starts_from_the_moved_tree(self):
        with open(self.path("share", "vortelane", "customer.json"), encoding="utf-8") as f:
            customer_id = json.load(f)["mobile_customer_id"]
        keys = self.start(self.environment("installed"))
        self.assertEqual(keys.get("MimeType"), "x-scheme-handler/%s;" % self.scheme(customer_id))

    def test_resources_from_the_environment_replace_the_installed_ones(self):
        resources = os.path.join(self.work, "brand copy")
        shutil.copytree(self.path("share", "vortelane"), resources)
        customer = os.path.join(resources, "customer.json")
        with open(customer, encoding="utf-8") as f:
            brand = json.load(f)
        brand["mobile_customer_id"] = "harbour"
        with open(customer, "w", encoding="utf-8") as f:
            json.dump(brand, f)
        env = dict(self.environment("replaced"), VL_RESOURCES_DIR=resources)
        keys = self.start(env)
        self.assertEqual(keys.get("MimeType"), "x-scheme-handler/%s;" % self.scheme("harbour"))

    def test_media_library_loads_from_the_moved_tree(self):
        # A program of the build, copied into the installed program's folder, looks for the
        # media library as the program does.
        probe = self.path("bin", "media_probe")
        shutil.copy2(ARGS.probe, probe)
        try:
            result = subprocess.run([probe], cwd=self.work, env=self.environment("probe"),
                                    capture_output=True, text=True, timeout=START_TIMEOUT_S)
        finally:
            os.remove(probe)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("media library loaded", result.stdout)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("cmake", "build", "source", "libdir", "identifier", "name", "build-type",
                   "probe"):
        parser.add_argument("--" + option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
