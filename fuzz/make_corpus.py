#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzers into fuzz/corpus/<fuzzer>/ (run again after changing
the input format in host_sequence.h; the fuzzers add their own finds next to these)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

(CREATE, PREPARE, BLOCK, RATE, OPEN, PARAM, EVENT, PROCESS, PINPROPS, PROCFN, CLOSE, OTHER,
 MODPROPS, MAKE) = range(14)
PIN_STATUS, MIDI, ROUTINE, RAW = range(4)


def act(code, slot=0, operands=b""):
    return bytes([code | (0x80 if slot else 0)]) + operands


def create(pins, callback=True, slot=0):
    return act(CREATE, slot, struct.pack("<BH", 1 if callback else 0, pins))


def block(samples, slot=0):
    return act(BLOCK, slot, struct.pack("<h", samples))


def rate(hz, slot=0):
    return act(RATE, slot, struct.pack("<f", hz))


def param(pin, value, slot=0):
    return act(PARAM, slot, struct.pack("<BH", pin, value & 0xFFFF))


def event(kind, stamp=0, value1=0, value2=0, extra=0, raw_type=None, slot=0):
    operands = bytes([kind])
    if kind == RAW:
        operands += struct.pack("<i", raw_type)
    operands += struct.pack("<iiii", stamp, value1, value2, extra)
    return act(EVENT, slot, operands)


def midi(message, input_number=0, stamp=0, slot=0):
    return event(MIDI, stamp, message, input_number & 0xFFFF, 0, slot=slot)


def status(pin, value=1, slot=0):
    return event(PIN_STATUS, 0, value, 0, pin, slot=slot)


def pin_props(index, fill=0xAB, slot=0):
    return act(PINPROPS, slot, struct.pack("<iB", index, fill))


def other(opcode, index=0, value=0, slot=0):
    return act(OTHER, slot, struct.pack("<iiiI", opcode, index, value, 0))


def module_props(index, fill=0xCD):
    return act(MODPROPS, 0, struct.pack("<iB", index, fill))


def make(index, kind, callback=True):
    return act(MAKE, 0, struct.pack("<iiB", index, kind, 1 if callback else 0))


ENTRY_POINTS = (module_props(0) + module_props(1) + module_props(-1) + make(0, 1) + make(1, 1)
                + make(0, 0) + make(0, 2) + make(0, 1, callback=False))


def plain(code, slot=0):
    return act(code, slot)


DECODER = {
    "open_note_close": create(8) + rate(48000) + block(64) + plain(OPEN)
    + midi(0x403C90) + midi(0xF8) + plain(PROCESS) + plain(CLOSE),
    "filters": create(8) + block(32) + plain(OPEN) + param(0, 2) + param(1, 3)
    + midi(0x7F40B2) + midi(0x7F40B3) + midi(0xFA) + param(0, 0x8000) + param(1, -1)
    + midi(0x3C),
    "block_changes": create(8) + block(128) + plain(OPEN) + block(0) + midi(0x90)
    + block(-5) + midi(0x91) + block(4096) + midi(0x92) + block(1) + plain(OPEN)
    + status(3, 2) + status(7, 1) + status(8, 1) + status(-1, 1),
    "few_pins": create(3) + block(16) + plain(OPEN) + midi(0x90) + status(2) + plain(CLOSE)
    + create(0, callback=False) + plain(OPEN) + midi(0x90) + plain(PROCESS),
    "many_pins": create(300) + plain(PREPARE) + plain(OPEN) + midi(0x123456)
    + status(299, 1) + status(300, 1) + plain(PROCFN) + pin_props(7) + pin_props(8)
    + pin_props(-1),
    "commands_and_routines": create(8) + plain(PROCFN) + plain(PROCESS) + plain(OPEN)
    + event(ROUTINE, extra=1) + event(ROUTINE, extra=0) + event(RAW, raw_type=22, extra=5)
    + other(8, 5) + other(12, 7, 9) + other(13) + other(1000) + other(-1) + other(6, 2),
    "entry_points": ENTRY_POINTS + create(8) + plain(OPEN) + module_props(0),
    "two_instances": create(8) + create(8, slot=1) + plain(OPEN) + plain(OPEN, slot=1)
    + plain(PROCFN) + plain(PROCFN, slot=1) + midi(0x90, slot=1) + plain(CLOSE)
    + midi(0x91, slot=1) + block(8, slot=1) + midi(0x92, slot=1),
}

SELECTOR = {
    "open_forward_close": create(5) + plain(OPEN) + param(0, 1) + midi(0x403C90, 0, 500)
    + midi(0x403C90, 1) + plain(PROCESS) + plain(CLOSE),
    "select_values": create(5) + plain(OPEN) + param(0, 3) + midi(0x90, 2) + param(0, 0)
    + midi(0x90, -1) + param(0, -1) + midi(0x90, 0x7FFF) + param(0, 99) + midi(0x90, 98),
    "no_callback": create(3, callback=False) + plain(OPEN) + param(0, 1) + midi(0x90, 0)
    + plain(PROCESS) + status(1),
    "few_pins": create(1) + plain(OPEN) + param(0, 1) + midi(0x90, 0) + status(0)
    + status(1) + plain(CLOSE) + create(0) + param(0, 1) + plain(OPEN) + midi(0x90, 0),
    "many_pins": create(300) + plain(OPEN) + param(0, 99) + midi(0xF8, 98) + status(299, 2)
    + status(300) + pin_props(2) + pin_props(3) + pin_props(-2147483648),
    "before_open": create(5) + param(0, 1) + midi(0x90, 0) + status(0) + plain(PROCESS)
    + plain(PROCFN) + block(-1) + rate(0) + plain(OPEN) + plain(OPEN) + plain(PROCFN),
    "entry_points": ENTRY_POINTS + create(3) + plain(OPEN) + module_props(0),
    "routines_and_commands": create(4) + plain(OPEN) + event(ROUTINE, extra=1)
    + event(RAW, raw_type=1) + event(RAW, raw_type=-1) + other(8, -3) + other(12, 1, 2)
    + other(4) + other(14) + create(4, slot=1) + plain(OPEN, slot=1) + plain(PROCFN, slot=1),
}


def midi_file(tracks, fmt=1, division=96):
    chunks = [b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division)]
    for track in tracks:
        chunks.append(b"MTrk" + struct.pack(">I", len(track)) + track)
    return b"".join(chunks)


END = b"\x00\xff\x2f\x00"
MIDI_FILE = {
    "format0_notes": midi_file([b"\x00\x90\x3c\x40\x60\x80\x3c\x00" + END], fmt=0),
    "format1_tempo_running_status": midi_file([
        b"\x00\xff\x51\x03\x07\xa1\x20" + END,
        b"\x00\x90\x3c\x40\x30\x3e\x40\x81\x00\x3c\x00\x00\x3e\x00" + END]),
    "sysex_and_meta": midi_file([
        b"\x00\xf0\x03\x7e\x7f\xf7\x00\xff\x03\x04name\x00\xc0\x05\x10\xe0\x00\x40" + END]),
    "long_delta": midi_file([b"\x8f\xff\xff\x7f\xb0\x07\x64" + END], fmt=0),
    "truncated": midi_file([b"\x00\x90\x3c"], fmt=0)[:-1],
}


def elf_library(names, machine=3, elf_class=1):
    """A small ELF shared object: one PT_LOAD over the whole file, a .dynsym with `names` as
    functions, its .dynstr and a section-name table."""
    strtab = b"\0" + b"".join(n.encode() + b"\0" for n in names)
    symbols = b"\0" * 16
    at = 1
    for n in names:
        # st_name, st_value, st_size, st_info (global function), st_other, st_shndx 1
        symbols += struct.pack("<IIIBBH", at, 0x100, 4, 0x12, 0, 1)
        at += len(n) + 1
    shstr = b"\0.dynsym\0.dynstr\0.shstrtab\0"
    header_size, phdr_size, shdr_size = 52, 32, 40
    dynsym_at = header_size + phdr_size
    dynstr_at = dynsym_at + len(symbols)
    shstr_at = dynstr_at + len(strtab)
    sections_at = (shstr_at + len(shstr) + 3) & ~3
    size = sections_at + 4 * shdr_size
    ident = b"\x7fELF" + bytes([elf_class, 1, 1]) + b"\0" * 9
    header = ident + struct.pack("<HHIIIIIHHHHHH", 3, machine, 1, 0, header_size, sections_at, 0,
                                 header_size, phdr_size, 1, shdr_size, 4, 3)
    phdr = struct.pack("<IIIIIIII", 1, 0, 0, 0, size, size, 5, 0x1000)
    sections = b"\0" * shdr_size
    sections += struct.pack("<IIIIIIIIII", 1, 11, 2, dynsym_at, dynsym_at, len(symbols), 2, 1, 4, 16)
    sections += struct.pack("<IIIIIIIIII", 9, 3, 2, dynstr_at, dynstr_at, len(strtab), 0, 0, 1, 0)
    sections += struct.pack("<IIIIIIIIII", 17, 3, 0, 0, shstr_at, len(shstr), 0, 0, 1, 0)
    body = header + phdr + symbols + strtab + shstr
    return body + b"\0" * (sections_at - len(body)) + sections


def pe_library(names, imports, machine=0x14C, characteristics=0x2102):
    """A small PE32 DLL: headers, one code section (.text) and one section (.edata) holding the
    export table of `names` and the import table of `imports`."""
    text_rva, data_rva, align = 0x1000, 0x2000, 0x200
    # .edata: export directory, address/name/ordinal arrays, names; then import descriptors.
    count = len(names)
    directory = 40
    functions = data_rva + directory
    name_pointers = functions + 4 * count
    ordinals = name_pointers + 4 * count
    strings = ordinals + 2 * count
    blob_names = b""
    name_rvas = []
    for n in names:
        name_rvas.append(strings + len(blob_names))
        blob_names += n.encode() + b"\0"
    dll_name_rva = strings + len(blob_names)
    blob_names += b"module.dll\0"
    exports = struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, dll_name_rva, 1, count, count, functions,
                          name_pointers, ordinals)
    exports += b"".join(struct.pack("<I", text_rva + 16 * i) for i in range(count))
    exports += b"".join(struct.pack("<I", r) for r in name_rvas)
    exports += b"".join(struct.pack("<H", i) for i in range(count))
    exports += blob_names
    export_size = len(exports)
    exports += b"\0" * ((-len(exports)) % 4)
    import_rva = data_rva + len(exports)
    descriptors = 20 * (len(imports) + 1)
    import_names = b""
    table = b""
    for dll in imports:
        name_rva = import_rva + descriptors + len(import_names)
        import_names += dll.encode() + b"\0"
        table += struct.pack("<IIIII", 0, 0, 0, name_rva, 0)
    data = exports + table + b"\0" * 20 + import_names
    data += b"\0" * ((-len(data)) % align)
    text = b"\xc3" * align
    dos = b"MZ" + b"\0" * 58 + struct.pack("<I", 64)
    coff = b"PE\0\0" + struct.pack("<HHIIIHH", machine, 2, 0, 0, 0, 224, characteristics)
    optional = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", 0x10B, 2, 0, align, len(data), 0,
                           0, text_rva, data_rva, 0x10000000, 0x1000, align, 4, 0, 0,
                           0, 4, 0, 0, 0x3000, align, 0, 2, 0, 0x100000, 0x1000, 0x100000,
                           0x1000, 0, 16)
    directories = struct.pack("<II", data_rva, export_size)
    directories += struct.pack("<II", import_rva, descriptors)
    directories += b"\0" * 8 * 14
    section_text = b".text\0\0\0" + struct.pack("<IIIIIIHHI", align, text_rva, align, align, 0,
                                                 0, 0, 0, 0x60000020)
    section_data = b".edata\0\0" + struct.pack("<IIIIIIHHI", len(data), data_rva, len(data),
                                                2 * align, 0, 0, 0, 0, 0x40000040)
    headers = dos + coff + optional + directories + section_text + section_data
    headers += b"\0" * (align - len(headers))
    return headers + text + data


ENTRIES = ["getModuleProperties", "makeModule"]
LIBRARY_FILE = {
    "elf_module": elf_library(ENTRIES),
    "elf_extra_export": elf_library(ENTRIES + ["levelDebugCount"]),
    "elf_x86_64": elf_library(ENTRIES, machine=62),
    "elf_truncated": elf_library(ENTRIES)[:150],
    "pe_module": pe_library(ENTRIES, ["KERNEL32.dll", "msvcrt.dll"]),
    "pe_extra_import": pe_library(ENTRIES + ["strayExport"], ["KERNEL32.dll", "USER32.dll"]),
    "pe_executable": pe_library(ENTRIES, ["KERNEL32.dll"], characteristics=0x0102),
    "pe_truncated": pe_library(ENTRIES, ["KERNEL32.dll"])[:0x300],
}


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    write("decoder_sequence", DECODER)
    write("selector_sequence", SELECTOR)
    write("midi_file", MIDI_FILE)
    write("library_file", LIBRARY_FILE)
