#!/usr/bin/python3
"""The built launcher.exe as a Windows loader sees it: GUI subsystem, only
system DLLs imported, a manifest asking for the invoker's level, an icon."""
import os
import unittest
import xml.etree.ElementTree as ET

import pefile

LAUNCHER = os.environ["E2E_LAUNCHER"]
MACHINE = {"4": 0x14C, "8": 0x8664}[os.environ["E2E_POINTER_SIZE"]]

# What a clean Windows has: the kernel, the shell path functions and the C
# runtime. The user interface (USER32) is loaded only to show a box.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


def resources(pe, kind):
    """{id: data} of one resource type."""
    found = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in directory.entries if directory else []:
        if entry.id != kind:
            continue
        for name in entry.directory.entries:
            for language in name.directory.entries:
                rva, size = language.data.struct.OffsetToData, language.data.struct.Size
                found[name.id] = pe.get_data(rva, size)
    return found


class LauncherExecutable(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(LAUNCHER)

    def test_machine_and_gui_subsystem(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, MACHINE)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])

    def test_imports_only_system_dlls(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        delayed = {entry.dll.decode().lower() for entry in getattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])}
        self.assertLessEqual(imported | delayed, SYSTEM_DLLS)
        self.assertIn("kernel32.dll", imported)

    def test_manifest_asks_for_the_invokers_level(self):
        manifests = resources(self.pe, RT_MANIFEST)
        self.assertEqual(list(manifests), [1])
        root = ET.fromstring(manifests[1])
        levels = root.findall(f".//{ASM_V3}requestedExecutionLevel")
        self.assertEqual([(level.get("level"), level.get("uiAccess")) for level in levels], [("asInvoker", "false")])

    def test_icon_group_with_its_images(self):
        groups = resources(self.pe, RT_GROUP_ICON)
        icons = resources(self.pe, RT_ICON)
        self.assertEqual(len(groups), 1)
        group = next(iter(groups.values()))
        count = int.from_bytes(group[4:6], "little")
        sizes = []
        for i in range(count):
            entry = group[6 + 14 * i:6 + 14 * (i + 1)]
            sizes.append(entry[0] or 256)
            icon_id = int.from_bytes(entry[12:14], "little")
            self.assertIn(icon_id, icons)
            self.assertEqual(len(icons[icon_id]), int.from_bytes(entry[8:12], "little"))
        self.assertEqual(sorted(sizes), [16, 32, 48, 256])


if __name__ == "__main__":
    unittest.main(verbosity=2)
