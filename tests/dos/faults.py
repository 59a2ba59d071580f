# SPDX-License-Identifier: MIT
"""Plays faults of DOS's file services against xpirset.com under DOSBox,
through FAULTS.COM (faults.cpp), on an edit and on a report. A first DOSBox
session runs each once without faults, to learn the file calls it makes;
a second plays, at every one of those calls, each fault that the call can
meet: each DOS error it can return, a critical error (INT 24h), and for a
write a short write (a full disk). The same session plays SHARE's answers:
a lock held for a few polls, for about 3 s, and for ever.

After each run it checks: the file holds exactly the old bytes or exactly
the new ones; status 0 only with the new bytes, the exact report, and a
fault that the tool can get past; otherwise status 255, the error line on
standard output and the reason on standard error; every lock given back;
every critical error answered "fail" and its reason asked of function 59h;
nothing printed by DOS itself. Exits 1 on any failed check.

usage: faults.py DOS_BUILD_DIR NATIVE_TOOL SAMPLE_RECORD
With XPIRSET_DOS_VERBOSE=1 it shows every run.
"""

import collections
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

RECORD_SIZE = 240
FIRST_CHANGE = 0  # the first byte the edit changes, set in main()

OPERATIONS = {"edit": "{f} A M1440 D12/31/27", "report": "{f}"}

# The DOS errors each call can return, as a drive, SHARE or a network's
# redirector returns them.
ERRORS = {
    "4300": [0x05],
    "3D00": [0x05, 0x20, 0x1F],
    "4400": [0x05, 0x06],
    "5C00": [0x01, 0x06, 0x21],
    "5C01": [0x06, 0x21],
    "4200": [0x06],
    "4201": [0x06],
    "3F00": [0x05, 0x06, 0x1E, 0x21],
    "4000": [0x05, 0x06, 0x1D, 0x21],
    "6800": [0x01, 0x06, 0x1F],
    "4500": [0x04, 0x06],
    "3E00": [0x06, 0x1F],
}

# The drive's error (DI) that a critical error on each call brings:
# "drive not ready" where a name is looked up, a read fault, a write to a
# write-protected disk, a write fault at the commit, else a general
# failure. Function 59h then gives DI + 13h.
CRITICAL = {"4300": 0x02, "3D00": 0x02, "3F00": 0x0B, "4000": 0x00, "6800": 0x0A}
CRITICAL_OTHER = 0x0C

# DOS's error -> the reason the runtime gives for it.
REASONS = {
    0x01: "Function not implemented",
    0x04: "Too many open files",
    0x05: "Permission denied",
    0x06: "Bad file descriptor",
    0x13: "Read-only file system",
    0x20: "Permission denied",
    0x21: "Permission denied",
}
REASON_OTHER = "Input/output error"
FULL_DISK = "No space left on device"
LOCK_GAVE_UP = "locked by another process; gave up after 10 s"
# What the reason may add about the file after a failed write.
PUT_BACK = b"; the old record was put back"
HALF_WRITTEN = b"; the record may be half written: check it before retrying"
AFTERMATHS = [b"", PUT_BACK, b"; the new record may be on disk: run a report before retrying"]

# Faults that the tool gets past, and so may end with status 0 (with the
# new bytes and the exact report): any failure of the directory check (the
# open decides), a lock found held once (it asks again) or no lock service
# (it goes on without, as where none is loaded), a failed unlock (the
# record is committed by then), the position asked after a read (the look
# is taken again), a commit that DOS lacks (a closed duplicate commits
# instead), and a report's close (nothing to lose).
def recoverable(operation, kind, call, code):
    if call in ("4300", "5C01", "4201"):
        return True
    if kind == "fail" and (call, code) in (("5C00", 0x01), ("5C00", 0x21), ("6800", 0x01)):
        return True
    return operation == "report" and call == "3E00"


def expected_reason(kind, call, code):
    if kind == "short":
        return FULL_DISK
    if kind == "critical":
        return REASONS.get(code + 0x13, REASON_OTHER)
    return REASONS.get(code, REASON_OTHER)


def native_run(tool, tail, record, work):
    """What the native build prints and leaves for tail on a copy of the record."""
    folder = work / "native"
    folder.mkdir(exist_ok=True)
    (folder / "R0000.BBS").write_bytes(record)
    argv = [str(pathlib.Path(tool).resolve())] + tail.format(f="R0000.BBS").split()
    done = subprocess.run(argv, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=60)
    def as_dos(text):
        return text.replace(b"\n", b"\r\n").replace(b"R0000.BBS", b"{f}")
    return (as_dos(done.stdout), as_dos(done.stderr), done.returncode & 0xFF,
            (folder / "R0000.BBS").read_bytes())


class Run:
    def __init__(self, number, operation, faults, busy=0, group="fault"):
        self.id = "R%04d" % number
        self.name = self.id + ".BBS"
        self.operation = operation
        self.faults = faults  # [(kind, call, use, code)]
        self.busy = busy
        self.group = group

    def script(self):
        lines = ["file " + self.name]
        if self.busy:
            lines.append("busy %d" % self.busy)
        for kind, call, use, code in self.faults:
            lines.append("%s %s %d %X" % (kind, call, use, code))
        return "".join(line + "\r\n" for line in lines).encode()

    def describe(self):
        what = ", ".join("%s %s #%d %s" % (k, c, u, "%d bytes" % e if k == "short" else "%02Xh" % e)
                         for k, c, u, e in self.faults)
        if self.busy:
            what = (what + ", " if what else "") + "lock busy %s" % (
                "for ever" if self.busy < 0 else "for %d calls" % self.busy)
        return "%s %s: %s" % (self.id, self.operation, what or "no fault")


def session(runs, dos_dir, home, record):
    """Runs every run in one DOSBox session; returns the seconds it took."""
    for run in runs:
        (dos_dir / (run.id + ".FLT")).write_bytes(run.script())
        (dos_dir / (run.id + ".ARG")).write_bytes(OPERATIONS[run.operation].format(f=run.name).encode())
        (dos_dir / run.name).write_bytes(record)
    (dos_dir / "RUN.BAT").write_bytes(
        b"@echo off\r\n" + b"".join(b"FAULTS %s\r\n" % r.id.encode() for r in runs))
    config = dos_dir.parent / "dosbox.conf"
    config.write_text("[sdl]\noutput=surface\n[cpu]\ncore=dynamic\ncycles=max\n"
                      "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                      "[autoexec]\nmount c \"%s\"\nc:\ncall run.bat\nexit\n" % dos_dir)
    environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(home))
    started = time.monotonic()
    subprocess.run(["dosbox", "-conf", str(config), "-noconsole"], env=environment,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=900, check=False)
    return time.monotonic() - started


def read_log(dos_dir, run):
    made = {p.name.upper(): p for p in dos_dir.iterdir()}
    def read(suffix):
        path = made.get("%s.%s" % (run.id, suffix))
        return path.read_bytes() if path is not None else None
    log = read("LOG")
    fields = {}
    if log is not None:
        for line in log.decode("latin-1").splitlines():
            head, _, rest = line.partition(" ")
            fields.setdefault(head, []).append(rest)
    return fields, read("OUT"), read("ERR"), made.get(run.name.upper())


def numbers(line):
    words = line.split()
    return {words[i]: int(words[i + 1]) for i in range(0, len(words) - 1, 2)}


def trace_of(fields):
    """The calls of a run in order, each [call, its use]."""
    calls, uses = [], collections.Counter()
    for word in fields.get("trace", [""])[0].split():
        call, _, times = word.partition("x")
        for _ in range(int(times or 1)):
            uses[call] += 1
            calls.append((call, uses[call]))
    return calls


def fault_runs(operation, trace, first):
    """Every fault at every call of trace, numbered from first."""
    runs = []
    for call, use in trace:
        kinds = [("fail", code) for code in ERRORS.get(call, [0x06])]
        kinds.append(("critical", CRITICAL.get(call, CRITICAL_OTHER)))
        if call == "4000":
            kinds += [("short", 0), ("short", FIRST_CHANGE + 1)]
        for kind, code in kinds:
            runs.append(Run(first + len(runs), operation, [(kind, call, use, code)]))
    return runs


def fallback_runs(trace, first):
    """A DOS without function 68h: the commit by closing a duplicate, with
    each fault at its two calls."""
    runs = []
    commit = [(c, u) for c, u in trace if c == "6800"]
    for _, use in commit:
        no_commit = ("fail", "6800", use, 0x01)
        runs.append(Run(first + len(runs), "edit", [no_commit], group="fallback"))
        for call in ("4500", "3E00"):
            for kind, code in [("fail", e) for e in ERRORS[call]] + [("critical", CRITICAL_OTHER)]:
                runs.append(Run(first + len(runs), "edit", [no_commit, (kind, call, 1, code)],
                                group="fallback"))
    return runs


def put_back_runs(trace, first):
    """A short write, then each fault at each call that puts the old
    record back."""
    runs = []
    if ("4000", 1) not in trace:
        return runs
    at = trace.index(("4000", 1))
    full_disk = ("short", "4000", 1, FIRST_CHANGE + 1)
    for call, use in trace[at + 1:]:
        if call in ("5C01", "3E00"):
            break  # the put-back is over
        kinds = [("fail", code) for code in ERRORS.get(call, [0x06])]
        kinds.append(("critical", CRITICAL.get(call, CRITICAL_OTHER)))
        if call == "4000":
            kinds += [("short", 0), ("short", FIRST_CHANGE)]
        for kind, code in kinds:
            runs.append(Run(first + len(runs), "edit", [full_disk, (kind, call, use, code)],
                            group="put-back"))
    return runs


def check(run, fields, out, err, file_bytes, old, expected):
    """The failed checks of one run, as lines."""
    wrong = []
    if not fields:
        return ["FAULTS wrote no log"], None, None
    status = numbers("status " + fields["status"][0])["status"]
    want_out, want_err, _, new = expected[run.operation]
    name = run.name.encode()
    out = out or b""
    err = err or b""
    played = [line for line in fields.get("played", [])]
    if len(played) != len(run.faults):
        wrong.append("%d of %d faults played" % (len(played), len(run.faults)))
    holds = ("old" if file_bytes == old else "new" if file_bytes == new else None)
    # A second fault in the put-back may leave part of the new record, and
    # the reason must then say so.
    second = run.group == "put-back"
    if holds is None and not (second and err.endswith(HALF_WRITTEN + b"\r\n")):
        wrong.append("the file holds neither the old bytes nor the new ones")
    may_pass = all(recoverable(run.operation, k, c, e) for k, c, _, e in run.faults) and run.busy >= 0
    if status == 0:
        if file_bytes != new:
            wrong.append("status 0 without the new bytes")
        if out != want_out.replace(b"{f}", name) or err != want_err.replace(b"{f}", name):
            wrong.append("status 0 without the exact report: %r %r" % (out, err))
        if not may_pass:
            wrong.append("status 0 after a fault the run cannot get past")
    elif status == 255:
        verbs = b"(opening|locking|reading|writing|closing)"
        if not re.fullmatch(rb"Error " + verbs + rb" lastuser file - <" + re.escape(name) + rb">\r\n", out):
            wrong.append("not the error line on standard output: %r" % out)
        # The reason is that of the first fault the run could not get past.
        first = next((f for f in run.faults if not recoverable(run.operation, f[0], f[1], f[3])),
                     run.faults[-1] if run.faults else None)
        reason = (LOCK_GAVE_UP if run.busy < 0 else
                  expected_reason(first[0], first[1], first[3]) if first else "")
        afters = [PUT_BACK, HALF_WRITTEN] if second else AFTERMATHS
        line = re.fullmatch(rb"xpirset: " + re.escape(name) + rb": ([^\r\n]*)\r\n", err)
        if not line or line.group(1) not in [reason.encode() + after for after in afters]:
            wrong.append("not the reason %r on standard error: %r" % (reason, err))
    else:
        wrong.append("status %d" % status)
    locks = numbers(fields["locks"][0])
    unlock_failed = sum(1 for k, c, _, _ in run.faults if c == "5C01")
    if locks["taken"] != locks["given"] + locks["held"] or locks["held"] > unlock_failed:
        wrong.append("locks not given back: %s" % fields["locks"][0])
    critical = numbers(fields["critical"][0])
    if critical["other"]:
        wrong.append("the critical-error handler answered %d, not fail" % critical["last"])
    if critical["failed"] and status == 255 and not critical["extended"]:
        wrong.append("the critical error's reason was not asked of function 59h")
    console = numbers("console " + fields["console"][0])["console"]
    if console or any(w in out + err for w in (b"Abort", b"Retry", b"Fail?")):
        wrong.append("DOS printed on its own: %d calls of its character output" % console)
    return wrong, status, holds


def main():
    dos_build, native_tool, sample_path = sys.argv[1:4]
    old = pathlib.Path(sample_path).read_bytes()
    if len(old) != RECORD_SIZE:
        raise SystemExit("the sample is not one record")
    verbose = os.environ.get("XPIRSET_DOS_VERBOSE") == "1"
    work = pathlib.Path(tempfile.mkdtemp(prefix="xpirset-faults."))
    expected = {op: native_run(native_tool, tail, old, work) for op, tail in OPERATIONS.items()}
    for op, (out, err, status, new) in expected.items():
        if status != 0 or (op == "edit") == (new == old):
            raise SystemExit("the native %s does not run as this stage expects" % op)
    # A short write must end inside the bytes that the edit changes, so that
    # a write taken as whole, or no put-back, leaves a record neither old
    # nor new.
    global FIRST_CHANGE
    changed = [i for i, (a, b) in enumerate(zip(old, expected["edit"][3])) if a != b]
    FIRST_CHANGE = changed[0]
    if changed[-1] == FIRST_CHANGE:
        raise SystemExit("the edit must change more than one byte")

    failures = 0
    total_seconds = 0.0

    # The calls each operation makes when nothing fails.
    first_dir, home = work / "trace", work / "home"
    first_dir.mkdir()
    home.mkdir()
    shutil.copy(pathlib.Path(dos_build) / "xpirset.com", first_dir / "XPIRSET.COM")
    shutil.copy(pathlib.Path(dos_build) / "faults.com", first_dir / "FAULTS.COM")
    clean = [Run(1, "edit", [], group="clean"), Run(2, "report", [], group="clean"),
             Run(3, "edit", [("short", "4000", 1, FIRST_CHANGE + 1)], group="put-back")]
    total_seconds += session(clean, first_dir, home, old)
    traces = {}
    for run in clean:
        fields, out, err, path = read_log(first_dir, run)
        file_bytes = path.read_bytes() if path else None
        wrong, _, _ = check(run, fields, out, err, file_bytes, old, expected)
        if wrong:
            print("%s: %s" % (run.describe(), "; ".join(wrong)))
            failures += 1
        traces[run.group + " " + run.operation] = trace_of(fields)
        print("%s calls: %s" % (run.describe(), " ".join("%s#%d" % c for c in trace_of(fields))))
    if len(traces) != len(clean) or not all(traces.values()):
        print("kept for a look: %s" % work)
        return 1

    runs = fault_runs("edit", traces["clean edit"], 1)
    runs += fault_runs("report", traces["clean report"], len(runs) + 1)
    runs += fallback_runs(traces["clean edit"], len(runs) + 1)
    runs += put_back_runs(traces["put-back edit"], len(runs) + 1)
    lock_runs = [("edit", 1), ("report", 2), ("edit", 55), ("edit", -1)]
    for operation, busy in lock_runs:
        runs.append(Run(len(runs) + 1, operation, [], busy=busy, group="share"))

    # A trace that lost the put-back or the commit would leave their
    # groups empty, and the run that traced it fails above; say so too.
    for group in ("fault", "fallback", "put-back", "share"):
        if not any(run.group == group for run in runs):
            print("no %s runs: the traces lack the calls they play at" % group)
            failures += 1
    dos_dir = work / "faults"
    dos_dir.mkdir()
    shutil.copy(pathlib.Path(dos_build) / "xpirset.com", dos_dir / "XPIRSET.COM")
    shutil.copy(pathlib.Path(dos_build) / "faults.com", dos_dir / "FAULTS.COM")
    seconds = session(runs, dos_dir, home, old)
    total_seconds += seconds

    played = kept = second_faults = half_written = 0
    table = collections.defaultdict(collections.Counter)
    for run in runs:
        fields, out, err, path = read_log(dos_dir, run)
        file_bytes = path.read_bytes() if path else None
        if not fields:
            print("%s: FAULTS wrote no log" % run.describe())
            failures += 1
            continue
        wrong, status, holds = check(run, fields, out, err, file_bytes, old, expected)
        if run.group == "share":
            locks = numbers(fields["locks"][0])
            ticks = locks["waited"]
            print("%s: status %d, %d lock calls refused, waited %d ticks (%.1f s)"
                  % (run.describe(), status, locks["refused"], ticks, ticks / 18.2065))
            if run.busy > 0 and (status != 0 or locks["refused"] != run.busy or
                                 not run.busy <= ticks <= run.busy + 3):
                wrong.append("a lock held for %d polls was not waited out in as many ticks" % run.busy)
            if run.busy < 0 and not 183 <= ticks <= 186:
                wrong.append("gave up after %d ticks, not 183" % ticks)
        else:
            for kind, call, _, code in run.faults[-1:]:
                key = "%s %s" % (kind, "%d bytes" % code if kind == "short" else "%02Xh" % code)
                row = table[(run.operation + ("" if run.group == "fault" else " " + run.group), call)]
                row[key] += 1
                row["status %d" % status] += 1
                row[holds or "neither"] += 1
        if run.group == "put-back":
            second_faults += 1
            half_written += err is not None and err.endswith(HALF_WRITTEN + b"\r\n")
        elif fields.get("played") or run.busy:
            played += 1
            kept += holds is not None
        if verbose:
            print("%s: status %d, %s\n  %s\n  %r %r" % (run.describe(), status, holds,
                                                      " | ".join(fields.get("played", [])), out, err))
        if wrong:
            failures += 1
            print("%s: %s" % (run.describe(), "; ".join(wrong)))

    for (operation, call), counts in sorted(table.items()):
        print("  %-6s %s: %s" % (operation, call, ", ".join(
            "%s %d" % (k, v) for k, v in sorted(counts.items()))))
    print("%d runs in the second DOSBox session, %.1f s; both sessions %.1f s"
          % (len(runs), seconds, total_seconds))
    print("%d second faults in the put-back after a full disk, %d of them said the record may "
          "be half written" % (second_faults, half_written))
    print("%d faults played, %d left the old or the new record" % (played, kept))
    if failures:
        print("%d runs failed their checks; kept for a look: %s" % (failures, work))
        return 1
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
