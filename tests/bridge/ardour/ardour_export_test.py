#!/usr/bin/python3
"""An export in Ardour 7, headless, while the bridge's helpers stall or end.

ardour_export_test.py MODHOST DECODER PLUGIN MIDI_FILE WORK_DIR

The session of ardour_render_test.py (the decoder on two MIDI tracks playing the file). Ardour
exports free-wheeling: it waits for every plug-in, and the bridge waits for its helpers as long
as they live. Two exports:

- "stopped": once the export runs (the plug-in says so in the memory it shares with its
  helper), both helpers are stopped until both instances are waiting for them, and a while
  longer, then let go. The export has no gap: it equals modhost play sample for sample, as an
  export with nothing stopped does.
- "killed": once the export runs, one helper is killed. Ardour's log has the plug-in's line for
  it, naming the export, and the export still ends with every frame written.

Exit 77 (skipped) without ardour7-lua, or without the 64-bit plug-in to install.
"""

import os
import signal
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ardour_render_test as session  # noqa: E402

# The header of the memory an instance shares with its helper (bridge/shared/bridge_memory.h):
# freeWheeling is word 16; the request and reply words start the next two 64-byte lines.
FREE_WHEELING_AT = 60
REQUEST_AT = 512
REPLY_AT = 576
# How long the stopped helpers stay stopped once both instances wait for them: far past the
# time a piece may take outside an export (half of it) and the grace of a late helper (50 ms).
STALL_SECONDS = 0.3
# Stops of both helpers before both instances are found waiting: one of them answers in between
# the two signals only now and then.
STOP_ATTEMPTS = 20


def helpers_of(pid):
    """The children of `pid` that run the bridge's helper."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            program = os.path.basename(os.readlink("/proc/%s/exe" % entry))
        except OSError:
            continue
        if int(fields[1]) == pid and fields[0] != "Z" and program == "modhost-lv2-helper":
            found.append(int(entry))
    return sorted(found)


def state_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return ""


class SharedMemory:
    """The memory a helper shares with its host, opened through the host's descriptor of the
    memfd whose inode the helper has mapped (the helper may have closed its own)."""

    def __init__(self, helper, host):
        # A helper just started may not have mapped its memory yet: wait for it (bounded).
        self.fd = None
        if not eventually(lambda: self.open(helper, host), seconds=30):
            session.fail("the memory of helper %d is not among its host's descriptors" % helper)

    def open(self, helper, host):
        """Whether the memory is open: found mapped in the helper and held by the host."""
        inode = None
        try:
            with open("/proc/%d/maps" % helper) as maps:
                for line in maps:
                    if "/memfd:" in line:
                        inode = int(line.split()[4])
                        break
        except OSError:
            return False
        if inode is None:
            return False
        folder = "/proc/%d/fd" % host
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            try:
                if os.stat(path).st_ino == inode:
                    self.fd = os.open(path, os.O_RDONLY)
                    return True
            except OSError:
                continue
        return False

    def word(self, at):
        return struct.unpack("<I", os.pread(self.fd, 4, at))[0]

    def free_wheeling(self):
        return self.word(FREE_WHEELING_AT) == 1

    def words(self):
        """The request, the reply and the reply's sleeping flag."""
        return self.word(REQUEST_AT), self.word(REPLY_AT), self.word(REPLY_AT + 4)

    def waiting(self):
        """The instance has asked for a piece and sleeps until the helper answers it."""
        request, reply, sleeping = self.words()
        return request == (reply + 1) & 0xFFFFFFFF and sleeping == 1

    def answered_this_cycle(self, memories):
        """Its helper answered the piece of the cycle another instance waits for: Ardour asks
        each instance for one piece a cycle, the same count of pieces from both, so the cycle
        now waits for the other alone and asks this one for nothing more."""
        request, reply, _ = self.words()
        return request == reply and any(
            m.waiting() and m.words()[0] <= request for m in memories if m is not self)

    def close(self):
        os.close(self.fd)


def eventually(condition, seconds=60):
    """Polls `condition` until it holds (a bound that only keeps a broken run from hanging)."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if condition():
            return True
        time.sleep(0.001)
    return condition()


def export_while(ardour, session_dir, export_dir, action):
    """The render, and `action(helpers)` once it free-wheels; whether the action ran."""
    done = []

    def during(process):
        helpers = []
        if not eventually(lambda: len(helpers_of(process.pid)) == len(session.TRACKS) or
                          process.poll() is not None):
            return
        helpers[:] = helpers_of(process.pid)
        if len(helpers) != len(session.TRACKS):
            return
        memories = [SharedMemory(helper, process.pid) for helper in helpers]
        try:
            if eventually(lambda: any(m.free_wheeling() for m in memories) or
                          process.poll() is not None) and process.poll() is None:
                action(helpers, memories)
                done.append(True)
        finally:
            for memory in memories:
                memory.close()

    ardour.run("render", session_dir, session.SESSION, export_dir, str(session.SECONDS),
               during=during)
    return bool(done)


def stop_together(helpers):
    """SIGSTOP to each helper, the signals as close together as this process can send them: at
    SCHED_FIFO where it may (a loaded machine would otherwise let a helper answer in between)."""
    try:
        before = os.sched_getscheduler(0), os.sched_getparam(0)
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(os.sched_get_priority_max(
            os.SCHED_FIFO)))
    except OSError:
        before = None
    try:
        for helper in helpers:
            os.kill(helper, signal.SIGSTOP)
    finally:
        if before is not None:
            os.sched_setscheduler(0, before[0], before[1])


def stop_a_while(helpers, memories):
    """Both helpers stopped while both instances wait for them, STALL_SECONDS long. The helpers
    are stopped one after the other: one may answer its piece of the cycle in between, and the
    cycle then waits for the other alone, never asking the first for its next piece. Such a stop
    is let go and tried again; the export does not move on while a helper is stopped."""
    seen = []
    for attempt in range(STOP_ATTEMPTS):
        stop_together(helpers)
        try:
            outcome = []

            def settled():
                if not all(state_of(h) == "T" for h in helpers):
                    return False
                if all(m.waiting() for m in memories):
                    outcome.append("waiting")
                    return True
                if any(m.waiting() for m in memories) and all(
                        m.waiting() or m.answered_this_cycle(memories) for m in memories):
                    outcome.append("one answered")
                    return True
                return False

            if not eventually(settled):
                session.fail("the instances did not wait for their stopped helpers: %s" % [
                    (h, state_of(h)) + m.words() for h, m in zip(helpers, memories)])
            seen.append([(state_of(h),) + m.words() for h, m in zip(helpers, memories)])
            if outcome[0] == "waiting":
                time.sleep(STALL_SECONDS)
                print("both instances waited for their stopped helpers (stop %d)" %
                      (attempt + 1))
                return
            asked = [m.words()[0] for m in memories]
        finally:
            for helper in helpers:
                os.kill(helper, signal.SIGCONT)
        # The next stop once the helpers have answered what they were asked: a stop that came
        # before a continued helper ran would find the same cycle again.
        if not eventually(lambda: all((m.words()[1] - a) & 0xFFFFFFFF < 0x80000000
                                      for m, a in zip(memories, asked))):
            session.fail("the continued helpers did not answer: %s" % [
                (h, state_of(h)) + m.words() for h, m in zip(helpers, memories)])
    session.fail("in %d stops of both helpers, one always answered before it stopped: %s" %
                 (STOP_ATTEMPTS, seen))


def kill_one(helpers, memories):
    os.kill(helpers[0], signal.SIGKILL)


def main():
    modhost, decoder, plugin, midi_file, work = sys.argv[1:6]
    if session.skipped(plugin) is not None:
        print(session.skipped(plugin))
        return 77

    case = os.path.join(work, "stopped")
    ardour, session_dir, export_dir, midi = session.prepare(modhost, decoder, plugin,
                                                            midi_file, case)
    if not export_while(ardour, session_dir, export_dir, stop_a_while):
        session.fail("the export ended before its helpers could be stopped, or never "
                     "free-wheeled")
    played = os.path.join(case, "played.mid")
    session.as_ardour_plays(midi, played)
    print("The export with both helpers stopped a while against modhost play:")
    session.compare(session.exported(export_dir),
                    session.modhost_render(modhost, decoder, played,
                                           os.path.join(case, "played.wav")),
                    session.OUTPUTS)

    case = os.path.join(work, "killed")
    ardour, session_dir, export_dir, midi = session.prepare(modhost, decoder, plugin,
                                                            midi_file, case)
    if not export_while(ardour, session_dir, export_dir, kill_one):
        session.fail("the export ended before a helper could be killed, or never free-wheeled")
    lines = [line for line in ardour.output.splitlines() if "modhost-lv2" in line]
    print("Ardour's log of the export with a helper killed:")
    for line in lines:
        print("  " + line)
    if not any("ended (killed by SIGKILL) while the host was free-wheeling" in line and
               "(instance " in line for line in lines):
        session.fail("no line in Ardour's log of the helper lost in the export")
    session.exported(export_dir)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
