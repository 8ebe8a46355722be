#!/usr/bin/python3
"""The built launcher.exe and zpk.exe as a Windows loader sees them: the
build's machine, the GUI subsystem for the launcher and the console for zpk,
only system DLLs imported, a manifest asking for the invoker's level, an
icon, the large-address-aware flag, and no debug sections in the file."""
import os
import unittest
import xml.etree.ElementTree as ET

import pefile

MACHINE = {"4": 0x14C, "8": 0x8664}[os.environ["E2E_POINTER_SIZE"]]
GUI = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
CONSOLE = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]

# What a clean Windows has: the kernel and the C runtime. The launcher loads
# its user interface (USER32, COMCTL32, GDI32) from the system folder only
# when it shows a window.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"

# (program file from the environment, subsystem)
PROGRAMS = (("E2E_LAUNCHER", GUI), ("E2E_ZPK", CONSOLE))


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


def section_names(pe, data):
    """The sections' full names: a name longer than eight bytes is kept as
    "/offset" into the COFF string table behind the symbols."""
    header = pe.FILE_HEADER
    strings = header.PointerToSymbolTable + 18 * header.NumberOfSymbols
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0")
        if name.startswith(b"/") and header.PointerToSymbolTable:
            at = strings + int(name[1:])
            name = data[at:data.index(b"\0", at)]
        names.append(name.decode("latin-1"))
    return names


class ShippedExecutables(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.programs = []
        for variable, subsystem in PROGRAMS:
            path = os.environ[variable]
            with open(path, "rb") as file:
                data = file.read()
            cls.programs.append((os.path.basename(path), pefile.PE(data=data), data, subsystem))

    def test_machine_and_subsystem(self):
        for name, pe, _, subsystem in self.programs:
            with self.subTest(name):
                self.assertEqual(pe.FILE_HEADER.Machine, MACHINE)
                self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, subsystem)

    def test_large_address_aware(self):
        for name, pe, _, _ in self.programs:
            with self.subTest(name):
                self.assertTrue(pe.FILE_HEADER.Characteristics
                                & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LARGE_ADDRESS_AWARE"])

    def test_imports_only_system_dlls(self):
        for name, pe, _, _ in self.programs:
            with self.subTest(name):
                imported = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
                delayed = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])}
                self.assertLessEqual(imported | delayed, SYSTEM_DLLS)
                self.assertIn("kernel32.dll", imported)

    def test_no_debug_sections(self):
        for name, pe, data, _ in self.programs:
            with self.subTest(name):
                names = section_names(pe, data)
                self.assertIn(".text", names)
                self.assertEqual([n for n in names if n.startswith((".debug", ".zdebug", "/"))], [])
                # Debuggers find the split-off sections by this name.
                self.assertIn(".gnu_debuglink", names)

    def test_manifest_asks_for_the_invokers_level(self):
        for name, pe, _, _ in self.programs:
            with self.subTest(name):
                manifests = resources(pe, RT_MANIFEST)
                self.assertEqual(list(manifests), [1])
                root = ET.fromstring(manifests[1])
                levels = root.findall(f".//{ASM_V3}requestedExecutionLevel")
                self.assertEqual([(level.get("level"), level.get("uiAccess")) for level in levels],
                                 [("asInvoker", "false")])

    def test_icon_group_with_its_images(self):
        for name, pe, _, _ in self.programs:
            with self.subTest(name):
                groups = resources(pe, RT_GROUP_ICON)
                icons = resources(pe, RT_ICON)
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
