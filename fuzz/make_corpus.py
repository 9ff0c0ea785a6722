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
