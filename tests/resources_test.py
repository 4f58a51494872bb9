"""Reads the version information and the manifest back from a built
rovandel.exe and checks every value.

    resources_test.py EXE VERSION ARCH      (ARCH: win32 or win64)

Runs with Debian's python3 and its python3-pefile."""
import sys
import xml.etree.ElementTree as ET

import pefile

exe, version, arch = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def expect(what, expected, actual):
    if expected == actual:
        print("ok   %s: %s" % (what, actual))
    else:
        print("FAIL %s\n  expected: %r\n  actual:   %r" % (what, expected, actual))
        failures.append(what)


pe = pefile.PE(exe)
expect("machine", {"win32": 0x14C, "win64": 0x8664}[arch], pe.FILE_HEADER.Machine)

strings = {}
for info in getattr(pe, "FileInfo", []):
    for entry in info:
        for table in getattr(entry, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
expected = {
    "CompanyName": "The ROVANDEL project",
    "FileDescription": "Prints the client address of the current remote desktop session",
    "FileVersion": version,
    "InternalName": "rovandel",
    "LegalCopyright": "Copyright (c) The ROVANDEL project. Released under the MIT licence.",
    "OriginalFilename": "rovandel.exe",
    "ProductName": "ROVANDEL",
    "ProductVersion": version,
}
for key in sorted(expected):
    expect(key, expected[key], strings.get(key))
expect("no other strings", sorted(expected), sorted(strings))

fixed = pe.VS_FIXEDFILEINFO[0]
numbers = [int(n) for n in version.split(".")] + [0]
words = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
         fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
expect("fixed file version", numbers, words)
words = [fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
         fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF]
expect("fixed product version", numbers, words)
expect("file type (an application)", 1, fixed.FileType)

manifests = []
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]:
        for name in kind.directory.entries:
            for lang in name.directory.entries:
                data = lang.data.struct
                manifests.append((name.id, pe.get_data(data.OffsetToData, data.Size)))
expect("one manifest, resource 1", [1], [m[0] for m in manifests])
if manifests:
    root = ET.fromstring(manifests[0][1])
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
          "c": "urn:schemas-microsoft-com:compatibility.v1"}
    level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/"
                      "v3:requestedExecutionLevel", ns)
    expect("execution level", "asInvoker", level.get("level") if level is not None else None)
    expect("identity version", version + ".0",
           root.find("v1:assemblyIdentity", ns).get("version"))
    oses = [e.get("Id") for e in root.findall("c:compatibility/c:application/c:supportedOS", ns)]
    expect("supported systems, Vista to 11", [
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
    ], oses)

sys.exit(1 if failures else 0)
