"""Usage: check_hardening.py ARCHIVE MEMBER

Reads the program MEMBER out of the release ARCHIVE (.tar.gz or .zip), as
shipped, and checks from its bytes alone the hardening that the build gives
it.  Prints one line for each property, and exits 1 if any is missing.

Linux (64-bit ELF, x86-64 or ARM64):
  - PIE: a position-independent executable with an interpreter;
  - full RELRO: every PLT slot lies in the read-only-after-relocation
    segment, and the loader binds every symbol at start (BIND_NOW);
  - a stack that is not executable;
  - the stack protector: it imports __stack_chk_fail;
  - branch protection, read from main's first instruction: endbr64 on
    x86-64 (-fcf-protection), paciasp or bti c on ARM64
    (-mbranch-protection=standard).
  The CET (IBT, SHSTK) and BTI/PAC marks in .note.gnu.property survive the
  link only when every object in it carries them, which the C library's
  start files and the static C++ run-time may not; so they are reported,
  not required.  The fortified calls that the compiler could not prove safe
  import *_chk functions, which are listed: a program may have none.

Windows (PE32+):
  - ASLR: DYNAMIC_BASE with base relocations to apply, HIGH_ENTROPY_VA;
  - NX_COMPAT;
  - the stack protector and the fortified calls, linked in statically: the
    messages of libssp's __stack_chk_fail and __chk_fail are in the program,
    and it imports no libssp DLL.
"""
import struct
import sys
import tarfile
import zipfile


def read_member(archive, member):
    """The bytes of MEMBER in ARCHIVE."""
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as zipped:
            return zipped.read(member)
    with tarfile.open(archive) as tarred:
        return tarred.extractfile(member).read()


class Elf:
    """The parts of a 64-bit little-endian ELF executable that hardening shows in."""

    PT_LOAD, PT_DYNAMIC, PT_INTERP = 1, 2, 3
    PT_GNU_STACK, PT_GNU_RELRO = 0x6474E551, 0x6474E552
    SHT_RELA, SHT_NOTE, SHT_DYNSYM = 4, 7, 11

    def __init__(self, data):
        if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
            raise ValueError("not a 64-bit little-endian ELF file")
        self.data = data
        (self.type, self.machine, _, self.entry, phoff, shoff, _, _, phentsize, phnum, shentsize,
         shnum, _) = struct.unpack_from("<HHIQQQIHHHHHH", data, 16)
        self.segments = [struct.unpack_from("<IIQQQQQQ", data, phoff + i * phentsize) for i in range(phnum)]
        self.sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]

    def segment(self, kind):
        """The first program header of KIND, or None."""
        return next((s for s in self.segments if s[0] == kind), None)

    def offset(self, address):
        """The file offset of the loaded ADDRESS."""
        for kind, _, offset, vaddr, _, filesz, _, _ in self.segments:
            if kind == self.PT_LOAD and vaddr <= address < vaddr + filesz:
                return offset + address - vaddr
        raise ValueError(f"address {address:#x} is not in the file")

    def read(self, address, size):
        at = self.offset(address)
        return self.data[at:at + size]

    def dynamic(self):
        """The dynamic section's entries, as (tag, value) pairs."""
        segment = self.segment(self.PT_DYNAMIC)
        if segment is None:
            return []
        entries = struct.iter_unpack("<qQ", self.data[segment[2]:segment[2] + segment[5]])
        return [(tag, value) for tag, value in entries if tag != 0]

    def section_bytes(self, section):
        return self.data[section[4]:section[4] + section[5]]

    def imports(self):
        """The names of the dynamic symbols that the program takes from a library."""
        names = set()
        for section in self.sections:
            if section[1] == self.SHT_DYNSYM:
                strings = self.section_bytes(self.sections[section[6]])
                for name, _, _, shndx, _, _ in struct.iter_unpack("<IBBHQQ", self.section_bytes(section)):
                    if shndx == 0 and name:
                        names.add(strings[name:strings.index(b"\0", name)].decode())
        return names

    def relocations(self):
        """Every dynamic relocation, as (offset, type, addend)."""
        found = []
        for section in self.sections:
            if section[1] == self.SHT_RELA:
                for offset, info, addend in struct.iter_unpack("<QQq", self.section_bytes(section)):
                    found.append((offset, info & 0xFFFFFFFF, addend))
        return found

    def properties(self):
        """The GNU property note's entries, as {type: value}."""
        found = {}
        for section in self.sections:
            if section[1] != self.SHT_NOTE:
                continue
            note = self.section_bytes(section)
            at = 0
            while at + 12 <= len(note):
                namesz, descsz, kind = struct.unpack_from("<III", note, at)
                name_end = at + 12 + (namesz + 3) // 4 * 4
                if kind == 5 and note[at + 12:at + 12 + namesz] == b"GNU\0":
                    found.update(_property_entries(note[name_end:name_end + descsz]))
                at = name_end + (descsz + 7) // 8 * 8
        return found


def _property_entries(desc):
    """The (type, 32-bit value) entries of a GNU property descriptor."""
    at = 0
    while at + 8 <= len(desc):
        kind, size = struct.unpack_from("<II", desc, at)
        if size == 4:
            yield kind, struct.unpack_from("<I", desc, at + 8)[0]
        at += 8 + (size + 7) // 8 * 8


X86_64, AARCH64 = 62, 183
JUMP_SLOT = {X86_64: 7, AARCH64: 1026}
RELATIVE = {X86_64: 8, AARCH64: 1027}
FEATURE_1_AND = {X86_64: (0xC0000002, {1: "IBT", 2: "SHSTK"}), AARCH64: (0xC0000000, {1: "BTI", 2: "PAC"})}
ENDBR64 = b"\xf3\x0f\x1e\xfa"
PACIASP, BTI_C = 0xD503233F, 0xD503245F


def pointer_at(elf, slot):
    """The address that the loader writes into SLOT of a position-independent program."""
    for offset, kind, addend in elf.relocations():
        if offset == slot and kind == RELATIVE[elf.machine]:
            return addend
    return struct.unpack("<Q", elf.read(slot, 8))[0]


def main_address_x86_64(elf):
    """main's address, from _start's lea or GOT load of it into %rdi (or, in
    a program that is not position-independent, its move)."""
    start = elf.read(elf.entry, 64)
    for at in range(len(start) - 7):
        if start[at:at + 3] == b"\x48\xc7\xc7":  # mov $main, %rdi
            return struct.unpack_from("<I", start, at + 3)[0]
        if start[at:at + 2] == b"\x48\x8d" or start[at:at + 2] == b"\x48\x8b":
            if start[at + 2] == 0x3D:  # %rdi, %rip-relative
                target = elf.entry + at + 7 + struct.unpack_from("<i", start, at + 3)[0]
                return target if start[at + 1] == 0x8D else pointer_at(elf, target)
    raise ValueError("_start loads no address into %rdi")


def adr_offset(word):
    """The signed 21-bit immediate of an adr or adrp instruction."""
    immediate = ((word >> 5) & 0x7FFFF) << 2 | (word >> 29) & 3
    return immediate - ((immediate & 0x100000) << 1)


def main_address_aarch64(elf):
    """main's address, from _start's adr x0, or adrp x0 and the add or GOT
    load that follows it, before it calls __libc_start_main."""
    words = struct.unpack("<16I", elf.read(elf.entry, 64))
    for index, word in enumerate(words[:-1]):
        at = elf.entry + index * 4
        if word & 0xFC000000 == 0x94000000:  # bl
            break
        if word & 0x9F00001F == 0x10000000:  # adr x0, main
            return at + adr_offset(word)
        if word & 0x9F00001F == 0x90000000:  # adrp x0, page
            page = (at & ~0xFFF) + (adr_offset(word) << 12)
            following = words[index + 1]
            low = (following >> 10) & 0xFFF
            if following & 0xFFC003FF == 0x91000000:  # add x0, x0, #low
                return page + low
            if following & 0xFFC003FF == 0xF9400000:  # ldr x0, [x0, #low * 8]
                return pointer_at(elf, page + low * 8)
    raise ValueError("_start loads no address into x0")


def branch_protection(elf):
    """(property, holds, detail) for the branch protection of main's first instructions."""
    if elf.machine == X86_64:
        main = elf.read(main_address_x86_64(elf), 4)
        return "branch protection (endbr64 at main)", main == ENDBR64, main.hex(" ")
    first = struct.unpack("<2I", elf.read(main_address_aarch64(elf), 8))
    landing = first[0] in (PACIASP, BTI_C) and PACIASP in first
    return ("branch protection (main a BTI landing pad that signs its return address)", landing,
            " ".join(f"{word:08x}" for word in first))


def check_elf(elf):
    """(property, holds, detail) for each hardening property of a Linux program."""
    if elf.machine not in (X86_64, AARCH64):
        raise ValueError(f"unknown machine {elf.machine}")
    dynamic = elf.dynamic()
    flags = sum(value for tag, value in dynamic if tag == 30)  # DT_FLAGS
    flags_1 = sum(value for tag, value in dynamic if tag == 0x6FFFFFFB)  # DT_FLAGS_1
    bind_now = any(tag == 24 for tag, _ in dynamic) or flags & 8 or flags_1 & 1
    relro = elf.segment(Elf.PT_GNU_RELRO)
    slots = [offset for offset, kind, _ in elf.relocations() if kind == JUMP_SLOT[elf.machine]]
    unprotected = [slot for slot in slots if relro is None or not relro[3] <= slot < relro[3] + relro[6]]
    stack = elf.segment(Elf.PT_GNU_STACK)
    imports = elf.imports()
    checked = sorted(name for name in imports if name.endswith("_chk") and name != "__stack_chk_fail")
    try:
        branch = branch_protection(elf)
    except ValueError as error:
        branch = ("branch protection", False, f"main not found: {error}")
    return [
        ("PIE", elf.type == 3 and elf.segment(Elf.PT_INTERP) is not None, f"ELF type {elf.type}"),
        ("BIND_NOW", bool(bind_now), f"DT_FLAGS {flags:#x}, DT_FLAGS_1 {flags_1:#x}"),
        ("full RELRO (every PLT slot read-only)", relro is not None and not unprotected,
         "no GNU_RELRO segment" if relro is None else f"{len(unprotected)} of {len(slots)} slots outside"),
        ("non-executable stack", stack is not None and not stack[1] & 1,
         "no GNU_STACK segment" if stack is None else f"flags {stack[1]:#x}"),
        ("stack protector (imports __stack_chk_fail)", "__stack_chk_fail" in imports, ""),
        branch,
        ("fortified calls left to check at run time", None, ", ".join(checked) or "none"),
        ("marks in .note.gnu.property", None, marks(elf)),
    ]


def marks(elf):
    """The branch-protection marks that the note carries, said in words."""
    kind, names = FEATURE_1_AND[elf.machine]
    value = elf.properties().get(kind, 0)
    present = [name for bit, name in names.items() if value & bit]
    absent = [name for bit, name in names.items() if not value & bit]
    said = ", ".join(present) or "none"
    if absent:
        said += f" (no {', '.join(absent)}: some object in the link lacks it)"
    return said


def check_pe(data):
    """(property, holds, detail) for each hardening property of a Windows program."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections_count, optional_size = struct.unpack_from("<H12xH", data, header + 6)
    optional = header + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        raise ValueError("not a PE32+ file")
    characteristics = struct.unpack_from("<H", data, optional + 70)[0]
    directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(16)]
    table = optional + optional_size
    sections = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(sections_count)]

    def offset(rva):
        for size, address, _, raw in sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    def string(rva):
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode()

    dlls = []
    at = offset(directories[1][0]) if directories[1][1] else None
    while at is not None and struct.unpack_from("<I", data, at + 12)[0]:
        dlls.append(string(struct.unpack_from("<I", data, at + 12)[0]))
        at += 20
    ssp_dlls = [dll for dll in dlls if dll.lower().startswith("libssp")]
    return [
        ("ASLR (DYNAMIC_BASE, with base relocations)", bool(characteristics & 0x40 and directories[5][1]),
         f"DllCharacteristics {characteristics:#06x}, {directories[5][1]} bytes of relocations"),
        ("ASLR above 4 GiB (HIGH_ENTROPY_VA)", bool(characteristics & 0x20), ""),
        ("NX_COMPAT", bool(characteristics & 0x100), ""),
        ("stack protector, linked in", b"stack smashing detected" in data and not ssp_dlls,
         "imports " + ", ".join(dlls)),
        ("fortified calls, linked in", b"buffer overflow detected" in data and not ssp_dlls, ""),
    ]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[0])
    archive, member = sys.argv[1:]
    try:
        data = read_member(archive, member)
        results = check_pe(data) if data[:2] == b"MZ" else check_elf(Elf(data))
    except (OSError, KeyError, ValueError, struct.error, tarfile.TarError, zipfile.BadZipFile) as error:
        sys.exit(f"check_hardening.py: {archive}: {member}: {error}")
    for name, holds, detail in results:
        verdict = "info" if holds is None else "ok" if holds else "MISSING"
        print(f"{verdict:8}{name}" + (f": {detail}" if detail else ""))
    sys.exit(1 if any(holds is False for _, holds, _ in results) else 0)


main()
