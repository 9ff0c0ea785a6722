#!/usr/bin/env python3
"""Writes the example Standard MIDI Files in this folder, byte by byte.

  short_format0.mid  one track: a short phrase on channel 1 with running status, a program
                     change, a controller, a pitch bend, a tempo change half-way, a
                     system-exclusive message and text meta events.
  three_parts.mid    format 1: a tempo track, then melody (channel 1), bass (channel 2) and
                     drums (channel 10), for picking one part with the selector.

The tunes are this project's own. Run it from anywhere; it writes next to itself.
"""
import os
import struct

DIVISION = 96  # ticks per quarter note


def number(value):
    """A variable-length number: seven bits a byte, the top bit set on all but the last."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def meta(kind, data):
    return bytes([0xFF, kind]) + number(len(data)) + data


def tempo(bpm):
    return meta(0x51, struct.pack(">I", round(60_000_000 / bpm))[1:])


def text(kind, words):
    return meta(kind, words.encode("ascii"))


END_OF_TRACK = meta(0x2F, b"")


class Track:
    """Events at absolute ticks; written in tick order (stable) with delta times."""

    def __init__(self):
        self.events = []

    def add(self, tick, data):
        self.events.append((tick, data))

    def chunk(self, running_status=True):
        body = b""
        now = 0
        status = None
        for tick, data in sorted(self.events, key=lambda e: e[0]):
            body += number(tick - now)
            now = tick
            if running_status and data[0] < 0xF0 and data[0] == status:
                body += data[1:]
            else:
                body += data
            if data[0] < 0xF0:
                status = data[0]
        body += number(0) + END_OF_TRACK
        return b"MTrk" + struct.pack(">I", len(body)) + body


def note(track, channel, tick, key, length, velocity):
    # Note-off as note-on with velocity 0, so that running status carries a whole phrase.
    track.add(tick, bytes([0x90 | channel, key, velocity]))
    track.add(tick + length, bytes([0x90 | channel, key, 0]))


def header(fmt, tracks):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, tracks, DIVISION)


def short_format0():
    q = DIVISION
    t = Track()
    t.add(0, text(0x03, "short phrase"))
    t.add(0, tempo(120))
    t.add(0, bytes([0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7]))  # a universal sysex
    t.add(0, bytes([0xC0, 11]))
    t.add(0, bytes([0xB0, 7, 100]))
    phrase = [(64, 1), (67, 1), (69, 2), (67, 1), (64, 1), (62, 2)]
    tick = 0
    for key, beats in phrase:
        note(t, 0, tick, key, beats * q - 8, 90 if beats == 1 else 110)
        tick += beats * q
    t.add(tick, tempo(90))
    t.add(tick, text(0x01, "slower"))
    t.add(tick, bytes([0xE0, 0x00, 0x50]))  # bend up a little
    note(t, 0, tick, 60, 2 * q, 80)
    t.add(tick + q, bytes([0xE0, 0x00, 0x40]))  # and back to the centre
    note(t, 0, tick + 2 * q, 60, 2 * q, 64)
    return header(0, 1) + t.chunk()


def three_parts():
    q = DIVISION
    bars = 4
    conductor = Track()
    conductor.add(0, text(0x03, "three parts"))
    conductor.add(0, meta(0x58, bytes([4, 2, 24, 8])))  # 4/4
    conductor.add(0, tempo(100))

    melody = Track()
    melody.add(0, text(0x03, "melody"))
    melody.add(0, bytes([0xC0, 73]))
    tune = [72, 74, 76, 79, 77, 76, 74, 72, 71, 72, 74, 76, 74, 72, 71, 72]
    for i, key in enumerate(tune):
        note(melody, 0, i * q, key, q - 12, 96)

    bass = Track()
    bass.add(0, text(0x03, "bass"))
    bass.add(0, bytes([0xC1, 33]))
    roots = [48, 45, 41, 43]
    for bar, root in enumerate(roots):
        note(bass, 1, bar * 4 * q, root, 2 * q - 6, 100)
        note(bass, 1, bar * 4 * q + 2 * q, root + 7, 2 * q - 6, 88)

    drums = Track()
    drums.add(0, text(0x03, "drums"))
    for beat in range(bars * 4):
        tick = beat * q
        note(drums, 9, tick, 42, q // 4, 70)  # closed hi-hat on every beat
        if beat % 2 == 0:
            note(drums, 9, tick, 36, q // 4, 110)  # bass drum on 1 and 3
        else:
            note(drums, 9, tick, 38, q // 4, 100)  # snare on 2 and 4

    tracks = [conductor, melody, bass, drums]
    return header(1, len(tracks)) + b"".join(t.chunk() for t in tracks)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, data in (("short_format0.mid", short_format0()), ("three_parts.mid", three_parts())):
        with open(os.path.join(here, name), "wb") as out:
            out.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
