#!/usr/bin/env python3
"""Checks the winget and Scoop manifests the build filled in against the files
they describe: the version, the download names and the SHA-256 of each.

Usage: check_manifests.py <version> <installer> <zip> <manifest folder>
"""
import hashlib
import json
import os
import re
import sys
import zipfile


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def yaml_fields(text):
    """The top-level and list-item "key: value" lines of a plain manifest."""
    fields = {}
    for line in text.splitlines():
        match = re.match(r"^\s*(?:- )?([A-Za-z0-9]+): (.+)$", line)
        if match and not line.lstrip().startswith("#"):
            fields.setdefault(match.group(1), match.group(2).strip())
    return fields


def main():
    version, setup, zip_path, folder = sys.argv[1:5]
    failures = []

    def expect(what, actual, wanted):
        if actual != wanted:
            failures.append(f"{what}: {actual!r}, expected {wanted!r}")

    with open(os.path.join(folder, "winget", "Dirshift.Dirshift.yaml"), encoding="utf-8") as f:
        text = f.read()
    if "@" in re.sub(r"#.*", "", text):
        failures.append("winget: a placeholder was left unfilled")
    winget = yaml_fields(text)
    expect("winget PackageVersion", winget.get("PackageVersion"), version)
    expect("winget InstallerSha256", winget.get("InstallerSha256"), sha256(setup).upper())
    expect("winget InstallerUrl's file", winget.get("InstallerUrl", "").rsplit("/", 1)[-1], os.path.basename(setup))
    expect("winget InstallerType", winget.get("InstallerType"), "nullsoft")
    expect("winget ManifestType", winget.get("ManifestType"), "singleton")
    expect("winget command", winget.get("Commands") or re.search(r"Commands:\n\s+- (\S+)", text).group(1),
           "dirshift-cli")

    with open(os.path.join(folder, "scoop", "dirshift.json"), encoding="utf-8") as f:
        scoop = json.load(f)
    build = scoop["architecture"]["64bit"]
    expect("scoop version", scoop["version"], version)
    expect("scoop hash", build["hash"], sha256(zip_path))
    expect("scoop url's file", build["url"].rsplit("/", 1)[-1], os.path.basename(zip_path))
    # What Scoop puts on the PATH and in the Start menu is in the zip.
    with zipfile.ZipFile(zip_path) as archive:
        names = set(archive.namelist())
    expect("scoop bin in the zip", scoop["bin"] in names, True)
    expect("scoop shortcut in the zip", scoop["shortcuts"][0][0] in names, True)

    for failure in failures:
        print(failure)
    print("manifests checked: " + ("FAILED" if failures else "OK"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
