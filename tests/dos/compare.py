# SPDX-License-Identifier: MIT
"""Runs a table of cases through xpirset.com in one DOSBox session and through
the native build, and compares each: standard output and standard error (the
DOS program's lines end in CR LF, the native one's in LF, and the rest is the
same bytes), the exit status, and every fixture's bytes once all cases have
run. Each case runs in a memory block of its own under a guard block, which
must keep every byte; the deepest stack of all must leave the margin that
MARGIN says below the stack the program reserves. At the end of the same
session, DOS's date is set to each of a few dates, and cases that depend on
today run at each, compared with the native build run under faketime at
that date. Exits 1 on any difference.

usage: compare.py DOS_BUILD_DIR NATIVE_TOOL SAMPLE_RECORD
With XPIRSET_DOS_VERBOSE=1 it shows what DOS printed for every case.
"""

import datetime
import os
import pathlib
import pwd
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

RECORD_SIZE = 240
TAIL_LIMIT = 126  # a DOS command tail after its leading space

# A line of 126 characters or more, which DOS may have cut, and a block too
# small for the program: what DOS must say on standard error (its line ends
# in CR LF, as every other's), where the native build is not run and the
# file must keep its bytes.
CUT_LINE = b"xpirset: DOS passes at most 126 characters of a command line, and this one may be cut\n"
NO_MEMORY = b"xpirset: not enough memory\n"

# Paragraphs of the block each case runs in: one past 64 KB, as a board's
# DOS leaves a program, and for a report and the table's longest run of
# warnings, the smaller ones a sysop's resident programs may leave, and
# the least the program fits in and one paragraph less.
ROOMY = 0x1100
SMALL_BLOCKS = (2990, 3390, 3790)
MARGIN = 2048  # bytes of the reserved stack that no case may reach into


def fixtures(sample):
    """Name -> bytes of each kind of file a case starts from."""
    high = bytearray(sample)
    name = b"\x8fsa \xa5\x81\xa4ez \xe1\xe9\xfe"  # Åsa Ñüñez ßΘ■ in code page 437
    high[0:36] = name + bytes(36 - len(name))
    # Control bytes, which the report shows as '?' and JSON escapes.
    ctrl = bytearray(sample)
    name = b"Eve\nCurrent priv level: Sysop\x1b[2J\x7f\xe9"
    ctrl[0:36] = name + bytes(36 - len(name))
    return {
        "sample": sample,
        "ctrl": bytes(ctrl),
        "short": sample[:100],
        "long": sample + bytes(range(60)),
        "empty": b"",
        "high": bytes(high),
    }


# Names that DOS would cut to 8.3 and so take for LASTUS01.BBS, the file
# beside them: command tail -> what the DOS program says on standard error.
# The native build finds no such file and says so; the DOS program refuses
# the name before it opens anything, with DOS's reason. Standard output and
# the status are the same, and LASTUS01.BBS must keep its bytes on both.
CUT_83 = {
    "lastus0123.bbs PL": b"xpirset: lastus0123.bbs: not an 8.3 name: more than 8 characters "
                         b"before the dot, which DOS would cut off\r\n",
    "lastus01.bbsx A": b"xpirset: lastus01.bbsx: not an 8.3 name: more than 3 characters "
                       b"after the dot, which DOS would cut off\r\n",
    "--json lastus0123.bbs": b"Error opening lastuser file - <lastus0123.bbs>\r\n"
                             b"xpirset: lastus0123.bbs: not an 8.3 name: more than 8 characters "
                             b"before the dot, which DOS would cut off\r\n",
}

# The whole line in CMDLINE, as MS-DOS 7's shell and 4DOS set it for a long
# line: command tail -> the variable's value, made from the line as typed
# after the command (" " and the tail). The tool is given that line's first
# 126 characters.
LONG = "{f} --strict C A K+" + "1" * 92 + " D12/31/2027"
CMDLINES = {
    LONG: lambda line: b"XPIRSET" + line,
    LONG + " M1440": lambda line: b"c:\\xpirset.com" + line,
    # A CMDLINE left from another line counts only for a tail that DOS may
    # have cut.
    "{f} M30": lambda line: b"XPIRSET c000.bbs M1440 " + b"K+1 " * 40,
    # Refused: another program's line, a line whose start is not what DOS
    # passed, and one longer than the program takes.
    LONG + " M1": lambda line: b"XPIRSETX" + line,
    LONG + " M2": lambda line: b"XPIRSET" + line.replace(b"C A", b"C  A"),
    LONG + " M3" + " K+1" * 30: lambda line: b"XPIRSET" + line,
}

# (file kind, command tail): {f} is the case's file name. "missing" names no
# file, "dir" a directory, "ro" a read-only copy of the sample; a kind that
# starts with "tour" is one file that the cases of that kind share, in order;
# "cut83" names LASTUS01.BBS by a longer name (CUT_83). "cut" is a sample
# whose line DOS may have cut, refused with CUT_LINE; "whole" a sample whose
# whole line comes from CMDLINE; both take CMDLINE where CMDLINES has one.
# "device" runs where {f} is a folder, on names that DOS opens as a device
# and must refuse as no regular file, where the native build finds no file.
# A kind "memN:K" runs a copy of fixture K in a block of N paragraphs.
FIXED = [
    # The usage text, the reference card, the version.
    ("none", ""),
    ("none", "--help"),
    ("none", "-h"),
    ("none", "--version"),
    ("none", "--json"),
    ("none", "--bogus"),
    ("none", "-x {f}"),
    # The tour, one file throughout.
    ("tour", "{f}"),
    ("tour", "{f} D6/30/2027 PL K+x-2"),
    ("tour", "{f}"),
    ("tour", "{f} C M1440 A"),
    ("tour", "{f}"),
    ("tour", "{f} NS"),
    ("tour", "{f} Nsysop"),
    ("tour", "--json {f}"),
    # Every option and flag.
    ("sample", "{f} A"),
    ("sample", "{f} a"),
    ("sample", "{f} C"),
    ("sample", "{f} M30"),
    ("sample", "{f} m2147483647"),
    ("sample", "{f} D12/31/27"),
    ("sample", "{f} D2027-12-31"),
    ("sample", "{f} D2027/12/31"),
    ("sample", "{f} D6/30/95"),
    ("sample", "{f} K+abc-def"),
    ("sample", "{f} K-1"),
    ("sample", "{f} Kx"),
    ("sample", "{f} NT"),
    ("sample", "{f} PH"),
    ("sample", "{f} -n M60"),
    ("sample", "{f} --dry-run C A"),
    ("sample", "--json {f} M5"),
    ("sample", "{f} --json -n PW"),
    ("sample", "-q {f} Mabc"),
    ("sample", "--quiet {f} D2/30/27"),
    ("sample", "{f} -- M1"),
    ("sample", "-- {f} A"),
    # Warnings, and --strict's refusals.
    ("sample", "{f} Mabc"),
    ("sample", "{f} M2147483647"),
    ("sample", "{f} D2/30/27"),
    ("sample", "{f} D13/1/27"),
    ("sample", "{f} D12/31/2200"),
    # Renewals that count from the stored date, ahead of today, or stop at
    # the last date: the same whatever day the two runs see.
    ("sample", "{f} D+30"),
    ("sample", "--json {f} d+030 D+30"),
    ("sample", "{f} D2107-12-01 D+31"),
    ("sample", "--strict {f} D+99999"),
    ("sample", "{f} D+30x"),
    ("sample", "{f} Kq"),
    ("sample", "{f} NQ"),
    ("sample", "{f} Px"),
    ("sample", "{f} A1"),
    ("sample", "--strict {f} Mabc"),
    ("sample", "--strict {f} M2147483647"),
    ("sample", "--strict {f} D2/30/27 A"),
    ("sample", "--strict {f} M30 A"),
    ("sample", "--strict -n {f} M2147483647"),
    ("sample", "--strict --json {f} NQ"),
    # Files that are not a whole record, or not there, or not to be written.
    ("missing", "{f}"),
    ("missing", "{f} A"),
    ("missing", "--json {f}"),
    ("dir", "{f}"),
    ("dir", "{f} A"),
    ("ro", "{f}"),
    ("ro", "{f} -n A"),
    ("ro", "{f} A"),
    ("short", "{f}"),
    ("short", "{f} M30"),
    ("short", "--json {f}"),
    ("long", "{f}"),
    ("long", "{f} A D1/2/2030"),
    ("empty", "{f}"),
    ("empty", "{f} A"),
    # A name in the board's code page, and option bytes above 0x7F.
    ("high", "{f}"),
    ("high", "--json {f}"),
    ("high", "{f} K+\xe9"),
    ("ctrl", "{f}"),
    ("ctrl", "--json {f}"),
    ("ctrl", "{f} -n A"),
    # A tail of all the 126 characters DOS passes, which may be a cut one,
    # and the longest that is taken.
    ("cut", "{f} " + " ".join(["K+1"] * 28) + " M1234"),
    ("sample", "{f} " + " ".join(["K+1"] * 28) + " M123"),
    ("sample", "{f} N\x8e"),
    # Devices, whatever their extension and folder.
    ("device", "NUL"),
    ("device", "NUL.BBS"),
    ("device", "PRN.BBS"),
    ("device", "COM1"),
    ("device", "LPT1.BBS"),
    ("device", "{f}\\NUL.BBS"),
    ("device", "--json COM1"),
    ("device", "-n NUL.BBS A"),
] + [("cut83", tail) for tail in sorted(CUT_83)] + [
    ("whole" if whole else "cut", tail) for tail, whole in (
        (LONG, True), (LONG + " M1440", True), ("{f} M30", True),
        (LONG + " M1", False), (LONG + " M2", False), (LONG + " M3" + " K+1" * 30, False))]

# Lines typed in a batch file that DOSBox's shell cuts to 126 characters
# and passes without CMDLINE: the cut line must not be stored. D12/31/2027
# arrives as D12/31/202, a date in 2102, and M1440 as M144.
SHELL_CUT = [LONG.replace("{f}", "l1.bbs"), "l2.bbs --strict C A K+" + "1" * 98 + " M1440"]

GENERATED = 300


def generated_tails(rng, file_name):
    """Option lists that fit a command tail, valid and not, flags among them."""
    numbers = ["0", "1", "30", "1440", "99999", "2147483647", "2147483648", "-5", "+7", "", "x"]
    days = ["1/1/80", "12/31/79", "2/29/24", "2/29/23", "6/30/2027", "13/1/27", "0/5/27",
            "2027-12-31", "2107/12/31", "1979/12/31", "1/32/27", "12/31/999", "1/1/1000", "7/4"]
    levels = list("TDLNWPFCASHXQtdlnwpfcash") + ["sysop", "Normal", "", "?"]
    pool = [
        lambda: rng.choice("AaCc"),
        lambda: rng.choice("Aa") + rng.choice(["1", "x"]),
        lambda: rng.choice("Mm") + rng.choice(numbers),
        lambda: rng.choice("Dd") + rng.choice(days),
        lambda: rng.choice("Kk") + "".join(rng.choice("+-123456789abcxyzAX") for _ in range(rng.randint(0, 6))),
        lambda: rng.choice("NnPp") + rng.choice(levels),
        lambda: rng.choice(["-n", "--dry-run", "--json", "--strict", "-q", "--quiet", "--", "--nope", "-z"]),
        lambda: rng.choice(["Z9", "E", "?", "B12"]),
    ]
    while True:
        words = [file_name]
        for _ in range(rng.randint(1, rng.choice([4, 9, 24]))):
            words.insert(rng.randint(0, len(words)), rng.choice(pool)())
        tail = rng.choice([" ", "  ", "\t"]).join(w for w in words if w)
        if len(tail.replace("{f}", "c000.bbs")) <= TAIL_LIMIT:
            return tail


def case_table(seed):
    rng = random.Random(seed)
    cases = list(FIXED)
    for _ in range(GENERATED):
        cases.append((rng.choice(["sample", "sample", "sample", "short", "high", "long", "ctrl"]),
                      generated_tails(rng, "{f}")))
    return cases


# Dates that DOS is set to (SETDATE) and the native build runs at (under
# faketime, at noon as DOS's clock is set): the turn of a year, 29 February,
# which the record's calendar does not have, the days around it, and the
# last date the record holds. At each, renewals counted from today and a
# date that passed the day before, which must warn.
DATES = ["2026-12-31", "2027-01-01", "2028-02-28", "2028-02-29", "2028-03-01", "2107-12-31"]


def dated_cases():
    """(date, command tail, whether the native build must warn that the
    date has passed: True, False, or None for either) for each case."""
    cases = []
    for date in DATES:
        day = datetime.date.fromisoformat(date)
        before = day - datetime.timedelta(days=1)
        if (before.month, before.day) == (2, 29):
            before -= datetime.timedelta(days=1)
        cases += [(date, "{f} D1/1/1990 D+0", False),
                  (date, "{f} C A D+1", False),
                  (date, "{f} D1/1/1990 D+30 D+335", False),
                  (date, "--json -n {f} d1/1/1990 D+365", False),
                  (date, "-n {f} D%d/%d/%d" % (before.month, before.day, before.year), True),
                  # Today has not passed, but 29 February is stored as the
                  # 28th, which has.
                  (date, "{f} D%d/%d/%d A" % (day.month, day.day, day.year),
                   None if (day.month, day.day) == (2, 29) else False)]
    return cases


def lay_out_dated(cases, sample, dos_dir, native_dir, floor):
    """The cases' files and arguments, and RUN.BAT's lines that set each
    date and run the cases at it."""
    lines = []
    for number, (date, tail, _) in enumerate(cases, 1):
        if number == 1 or cases[number - 2][0] != date:
            lines.append(b"setdate %s > T%03d.OUT" % (date.encode(), number))
        name = "d%03d.bbs" % number
        (dos_dir / ("D%03d.ARG" % number)).write_bytes(tail.replace("{f}", name).encode())
        for top in (dos_dir, native_dir):
            (top / name).write_bytes(sample)
        lines.append(b"caserun D%03d %d %d" % (number, ROOMY, floor))
    return b"".join(line + b"\r\n" for line in lines)


def run_native_dated(cases, tool, native_dir, as_user):
    results = []
    for number, (date, tail, _) in enumerate(cases, 1):
        argv = argv_of(tail.replace("{f}", "d%03d.bbs" % number).encode())
        done = subprocess.run(as_user + ["faketime", date + " 12:00:00", tool] + argv,
                              cwd=native_dir, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60)
        results.append((done.stdout, done.stderr, done.returncode & 0xFF))
    return results


def compare_dated(cases, native, dos_dir):
    """Prints each difference; returns how many cases matched. A date that
    DOS did not take, or a passed date the native build did not warn of,
    fails every case at it."""
    made = {p.name.upper(): p for p in dos_dir.iterdir()}
    matched = 0
    set_date = None
    for number, ((date, tail, passed), want) in enumerate(zip(cases, native), 1):
        said = made.get("T%03d.OUT" % number)
        if said is not None:
            set_date = said.read_bytes().strip().decode("latin-1")
        def read(suffix):
            path = made.get("D%03d.%s" % (number, suffix))
            return path.read_bytes() if path is not None else None
        rc = read("RC")
        got = (read("OUT"), read("ERR"),
               int(rc.strip()) if rc is not None and rc.strip().isdigit() else None)
        differences = []
        if set_date != date:
            differences.append("DOS's date is %s" % set_date)
        if passed is not None and passed != (b"has passed" in want[1]):
            differences.append("native: %s warning that the date has passed: %r"
                               % ("no" if passed else "a", want[1]))
        for what, wanted, dos_bytes in (("stdout", crlf(want[0]), got[0]),
                                        ("stderr", crlf(want[1]), got[1])):
            if dos_bytes != wanted:
                differences.append("%s: wanted %r, DOS %r" % (what, wanted, dos_bytes))
        if got[2] != want[2]:
            differences.append("status: native %d, DOS %s" % (want[2], got[2]))
        memory = re.fullmatch(rb"changed (\d+) at \d+ depth \d+\r\n", read("MEM") or b"")
        if memory is None or memory.group(1) != b"0":
            differences.append("memory past its block: %r" % read("MEM"))
        if differences:
            print("case D%03d at %s %r differs:" % (number, date, tail))
            for line in differences:
                print("  " + line)
        else:
            matched += 1
    return matched


def file_name_of(number, kind):
    if kind == "device":
        return "devdir"
    if kind.startswith("tour"):
        return kind + ".bbs"
    if kind == "missing":
        return "nofile.bbs"
    if kind == "dir":
        return "subdir"
    if kind == "cut83":
        return "lastus01.bbs"
    return "c%03d.bbs" % number


def fixture_of(kind):
    """The fixture a case's file starts as."""
    if kind.startswith("mem"):
        return kind.split(":")[1]
    if kind in ("ro", "cut83", "cut", "whole") or kind.startswith("tour"):
        return "sample"
    return kind


def paragraphs_of(kind):
    return int(kind[3:].split(":")[0]) if kind.startswith("mem") else ROOMY


def typed_of(number, kind, tail):
    """The line as typed after the command, and what DOS passes of it."""
    typed = tail.replace("{f}", file_name_of(number, kind)).encode("latin-1")
    if tail in CMDLINES:
        return typed, (b" " + typed)[:TAIL_LIMIT]
    return typed, typed


def refused_on_dos(kind, need):
    """What the DOS program must say where it refuses a run the native build
    makes, or None: the native build is then not run at all."""
    if kind == "cut":
        return (b"", CUT_LINE, 2)
    if kind.startswith("mem") and paragraphs_of(kind) * 16 < need:
        return (b"", NO_MEMORY, 255)
    return None


def argv_of(tail):
    """The words of a command tail, split at spaces and tabs as DOS's
    runtime splits them."""
    return [w for w in re.split(rb"[ \t]+", tail) if w]


def lay_out(cases, kinds, dos_dir, native_dir, first=1, prepared=None):
    prepared = set() if prepared is None else prepared
    for number, (kind, tail) in enumerate(cases, first):
        name = file_name_of(number, kind)
        typed, tail_bytes = typed_of(number, kind, tail)
        if len(tail_bytes) > TAIL_LIMIT:
            raise SystemExit("case %d: its tail is longer than DOS takes" % number)
        (dos_dir / ("C%03d.ARG" % number)).write_bytes(tail_bytes)
        if tail in CMDLINES:
            (dos_dir / ("C%03d.ENV" % number)).write_bytes(
                b"CMDLINE=" + CMDLINES[tail](b" " + typed) + b"\0\0")
        if name in prepared or kind in ("none", "missing"):
            continue
        prepared.add(name)
        for top in (dos_dir, native_dir):
            if kind in ("dir", "device"):
                (top / name).mkdir()
                continue
            path = top / name
            path.write_bytes(kinds[fixture_of(kind)])
            if kind == "ro":
                path.chmod(0o444)


def run_native(cases, tool, native_dir, as_user, need, first=1):
    results = []
    for number, (kind, tail) in enumerate(cases, first):
        refused = refused_on_dos(kind, need)
        if refused is not None:
            results.append(refused)  # what DOS must say, its file left alone
            continue
        typed, _ = typed_of(number, kind, tail)
        done = subprocess.run(as_user + [tool] + argv_of(typed), cwd=native_dir,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        results.append((done.stdout, done.stderr, done.returncode & 0xFF))
    return results


def shell_cases(cases):
    """The cases that also run from DOS's shell, as a user types them:
    those of the fixed table that leave their file as it was, first of all.
    The shell catches standard output and the status only."""
    chosen = []
    for number, (kind, tail) in enumerate(cases[:len(FIXED)], 1):
        if kind.startswith("tour") or any(c in tail for c in "<>|\t"):
            continue
        if kind in ("none", "missing") or tail in ("{f}", "--json {f}"):
            chosen.append(number)
    return chosen


def shell_lines(cases, chosen):
    lines = []
    for number in chosen:
        kind, tail = cases[number - 1]
        typed = tail.replace("{f}", file_name_of(number, kind)).encode("latin-1")
        lines += [b"xpirset " + typed + b" > S%03d.OUT" % number]
        lines += status_lines(b"S%03d.RC" % number)
    return b"".join(line + b"\r\n" for line in lines)


def status_lines(name):
    # The shell opens an IF's redirection whether or not the condition
    # holds: each line appends, and the last one written is the status.
    # "if errorlevel N" holds for N and up, so the rungs 1 and 3 make any
    # status but 0, 2 and 255 read as one of those never expected.
    return [b"echo status 0 > " + name,
            b"if errorlevel 1 echo status 1 >> " + name,
            b"if errorlevel 2 echo status 2 >> " + name,
            b"if errorlevel 3 echo status 3 >> " + name,
            b"if errorlevel 255 echo status 255 >> " + name]


def run_dosbox(cases, dos_dir, home, as_user, floor, dated_lines=b""):
    cut = []
    for number, line in enumerate(SHELL_CUT, 1):
        if len(" " + line) != TAIL_LIMIT + 1:
            raise SystemExit("a line DOS should cut by one character has %d" % len(line))
        cut += [b"xpirset " + line.encode("latin-1") + b" > L%d.OUT" % number]
        cut += status_lines(b"L%d.RC" % number)
    (dos_dir / "RUN.BAT").write_bytes(
        b"@echo off\r\n" + shell_lines(cases, shell_cases(cases)) +
        b"".join(line + b"\r\n" for line in cut) +
        b"".join(b"caserun C%03d %d %d\r\n" % (n, paragraphs_of(kind), floor)
                 for n, (kind, _) in enumerate(cases, 1)) + dated_lines)
    config = dos_dir.parent / "dosbox.conf"
    config.write_text("[sdl]\noutput=surface\n[cpu]\ncore=dynamic\ncycles=max\n"
                      "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                      "[autoexec]\nmount c \"%s\"\nc:\ncall run.bat\nexit\n" % dos_dir)
    environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                       HOME=str(home))
    started = time.monotonic()
    subprocess.run(as_user + ["dosbox", "-conf", str(config), "-noconsole"], env=environment,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600, check=False)
    seconds = time.monotonic() - started
    # DOS made its files in upper case.
    made = {p.name.upper(): p for p in dos_dir.iterdir()}
    results = []
    for number in range(1, len(cases) + 1):
        def read(suffix):
            path = made.get("C%03d.%s" % (number, suffix))
            return path.read_bytes() if path is not None else None
        rc = read("RC")
        memory = re.fullmatch(rb"changed (\d+) at (\d+) depth (\d+)\r\n", read("MEM") or b"")
        results.append((read("OUT"), read("ERR"),
                        int(rc.strip()) if rc is not None and rc.strip().isdigit() else None,
                        tuple(int(n) for n in memory.groups()) if memory else None))
    from_shell = {}
    for number in shell_cases(cases):
        out = made.get("S%03d.OUT" % number)
        rc = made.get("S%03d.RC" % number)
        statuses = re.findall(rb"status (\d+)\r\n", rc.read_bytes()) if rc is not None else []
        from_shell[number] = (out.read_bytes() if out is not None else None,
                              int(statuses[-1]) if statuses else None)
    for number in range(1, len(SHELL_CUT) + 1):
        out = made.get("L%d.OUT" % number)
        rc = made.get("L%d.RC" % number)
        statuses = re.findall(rb"status (\d+)\r\n", rc.read_bytes()) if rc is not None else []
        from_shell["L%d" % number] = (out.read_bytes() if out is not None else None,
                                      int(statuses[-1]) if statuses else None)
    return results, from_shell, seconds


def crlf(text):
    return text.replace(b"\n", b"\r\n")


PLAIN_83 = re.compile(rb"[A-Za-z0-9_-]{1,8}(\.[A-Za-z0-9_-]{1,3})?")
NOT_FOUND = re.compile(rb"(.*?)xpirset: ([^\n]*): No such file or directory\n", re.DOTALL)
REFUSED = re.compile(rb"(.*?)xpirset: ([^\r\n]*): not an 8\.3 name: [^\r\n]*\r\n", re.DOTALL)


def refused_83(native_stderr, dos_stderr):
    """The standard error DOS must give where native gave native_stderr. A
    generated option list can put an option where the file name goes: the
    native build finds no file of that name, and the DOS program may instead
    refuse it as no 8.3 name (after the error line, with --json). That is
    taken only for a word that is plainly no 8.3 name; a plain one must be
    looked for, and missed, as natively."""
    native = NOT_FOUND.fullmatch(native_stderr)
    dos = REFUSED.fullmatch(dos_stderr or b"")
    if (native and dos and crlf(native.group(1)) == dos.group(1) and
            native.group(2) == dos.group(2) and not PLAIN_83.fullmatch(dos.group(2))):
        return dos_stderr
    return crlf(native_stderr)


def symbols(elf):
    """The link's symbols that the memory checks need, by name."""
    nm = shutil.which("i686-linux-gnu-nm") or "nm"
    listing = subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in listing.splitlines():
        words = line.split()
        if len(words) == 3:
            found[words[2]] = int(words[0], 16)
    return found


def memory_cases(cases, native):
    """The report and the table's longest run of warnings (the most lines
    on standard error of a run that succeeds), in each small block."""
    most = max((i for i, (kind, _) in enumerate(cases)
                if native[i][2] == 0 and kind in ("sample", "high", "ctrl", "long", "short")),
               key=lambda i: (native[i][1].count(b"\n"), len(native[i][1])))
    return most, [("mem%d:%s" % (paragraphs, kind), tail)
                  for paragraphs in SMALL_BLOCKS
                  for kind, tail in (("sample", "{f}"), cases[most])]


def chown_to(work, nobody):
    subprocess.run(["chown", "-R", "%d:%d" % (nobody.pw_uid, nobody.pw_gid), str(work)],
                   check=True)
    os.chmod(work, 0o755)


def main():
    dos_build, native_tool, sample_path = sys.argv[1:4]
    sample = pathlib.Path(sample_path).read_bytes()
    if len(sample) != RECORD_SIZE:
        raise SystemExit("the sample is not one record")
    kinds = fixtures(sample)
    cases = case_table(seed=28)
    link = symbols(str(pathlib.Path(dos_build) / "xpirset.elf"))
    floor, need = link["__bss_end"], link["__stack_top_needed"]
    stack_size = link["dosrt_stack_size"]
    # The least block the program fits in, and one paragraph less.
    least = (need + 15) // 16

    work = pathlib.Path(tempfile.mkdtemp(prefix="xpirset-dos."))
    dos_dir, native_dir, home = work / "dos", work / "native", work / "home"
    for d in (dos_dir, native_dir, home):
        d.mkdir()
    shutil.copy(pathlib.Path(dos_build) / "xpirset.com", dos_dir / "XPIRSET.COM")
    shutil.copy(pathlib.Path(dos_build) / "caserun.com", dos_dir / "CASERUN.COM")
    prepared = set()
    lay_out(cases, kinds, dos_dir, native_dir, prepared=prepared)
    for number in range(1, len(SHELL_CUT) + 1):
        for top in (dos_dir, native_dir):
            (top / ("l%d.bbs" % number)).write_bytes(sample)
    shutil.copy(pathlib.Path(dos_build) / "setdate.com", dos_dir / "SETDATE.COM")
    dated = dated_cases()
    dated_lines = lay_out_dated(dated, sample, dos_dir, native_dir, floor)

    # A read-only file stops only a user other than root, on either side.
    # The native tool runs from the work folder, which that user can reach
    # wherever the tree is.
    tool = str(work / "xpirset-native")
    shutil.copy(native_tool, tool)
    as_user = []
    nobody = None
    if os.geteuid() == 0:
        nobody = pwd.getpwnam("nobody")
        chown_to(work, nobody)
        as_user = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                   "--clear-groups", "--"]

    native = run_native(cases, tool, native_dir, as_user, need)
    most, memory = memory_cases(cases, native)
    memory += [("mem%d:%s" % (paragraphs, cases[most][0]), cases[most][1])
               for paragraphs in (least, least - 1)]
    lay_out(memory, kinds, dos_dir, native_dir, len(cases) + 1, prepared)
    if nobody is not None:
        chown_to(work, nobody)
    native += run_native(memory, tool, native_dir, as_user, need, len(cases) + 1)
    cases += memory
    native_dated = run_native_dated(dated, tool, native_dir, as_user)
    dos, from_shell, seconds = run_dosbox(cases, dos_dir, home, as_user, floor, dated_lines)

    verbose = os.environ.get("XPIRSET_DOS_VERBOSE") == "1"
    matched = 0
    deepest = (0, 0)
    for number, ((kind, tail), want, got) in enumerate(zip(cases, native, dos), 1):
        shown = typed_of(number, kind, tail)[0]
        differences = []
        if kind == "cut83":
            dos_stderr = CUT_83[tail]
        elif kind == "device":
            dos_stderr = crlf(want[1].replace(b": No such file or directory\n",
                                              b": not a regular file\n"))
        else:
            dos_stderr = refused_83(want[1], got[1])
        for what, wanted, dos_bytes in (("stdout", crlf(want[0]), got[0]),
                                        ("stderr", dos_stderr, got[1])):
            if dos_bytes != wanted:
                differences.append("%s: wanted %r, DOS %r" % (what, wanted, dos_bytes))
        if got[2] != want[2]:
            differences.append("status: native %d, DOS %s" % (want[2], got[2]))
        if got[3] is None:
            differences.append("no account of its memory")
        else:
            changed, at, depth = got[3]
            if changed:
                differences.append("%d bytes changed past its block, the first at %d of the "
                                   "guard" % (changed, at))
            deepest = max(deepest, (depth, number))
        if verbose or kind.startswith("mem"):
            print("case %d (%s) %r: status %s, memory %s%s"
                  % (number, kind, shown, got[2], got[3],
                     "\n  stdout %r\n  stderr %r" % (got[0], got[1]) if verbose else ""))
        if differences:
            print("case %d (%s) %r differs:" % (number, kind, shown))
            for line in differences:
                print("  " + line)
        else:
            matched += 1

    shell_matched = 0
    for number, (out, status) in from_shell.items():
        if isinstance(number, str):
            kind, tail, want = "cut", SHELL_CUT[int(number[1:]) - 1], (b"", b"", 2)
        else:
            kind, tail = cases[number - 1]
            want = native[number - 1]
        if out == crlf(want[0]) and status == want[2]:
            shell_matched += 1
        else:
            print("case %s (%s) %r from the shell differs: native %r, status %d; DOS %r, status %s"
                  % (number, kind, tail, want[0], want[2], out, status))

    files_differ = 0
    for native_path in sorted(native_dir.iterdir()):
        if native_path.is_dir():
            continue
        dos_path = dos_dir / native_path.name
        want = native_path.read_bytes()
        got = dos_path.read_bytes() if dos_path.exists() else None
        if got != want:
            files_differ += 1
            if got is None:
                print("file %s differs: DOS has none" % native_path.name)
                continue
            at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
            print("file %s differs from byte %d: native %d bytes (%s...), DOS %d bytes (%s...)"
                  % (native_path.name, at, len(want), want[at:at + 8].hex(), len(got),
                     got[at:at + 8].hex()))

    dated_matched = compare_dated(dated, native_dated, dos_dir)

    depth, number = deepest
    print("deepest stack %d bytes, case %d %r; %d of the %d reserved left, %d wanted"
          % (depth, number, typed_of(number, *cases[number - 1])[0], stack_size - depth,
             stack_size, MARGIN))
    print("%d cases, %d matched; %d of them also from the shell, %d matched; "
          "%d files compared, %d differ; DOSBox ran %.1f s"
          % (len(cases), matched, len(from_shell), shell_matched,
             sum(1 for p in native_dir.iterdir() if p.is_file()), files_differ, seconds))
    print("%d cases at %d dates set on DOS's clock, %d matched"
          % (len(dated), len(DATES), dated_matched))
    if (matched != len(cases) or shell_matched != len(from_shell) or files_differ or
            stack_size - depth < MARGIN or dated_matched != len(dated)):
        print("kept for a look: %s" % work)
        return 1
    subprocess.run(["rm", "-rf", str(work)], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
