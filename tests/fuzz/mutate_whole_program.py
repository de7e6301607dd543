#!/usr/bin/env python3
"""Mutation run of the whole program: changes a few bytes of the files of
small documents (DVI, PK, TFM, VF, PFB, PFA, font map, pictures, figures) and
runs the quorv binary on each, as a user would, under a time limit.

Every run must end by itself with status 0 or 1, print no sanitizer report,
stay under the memory limit, write no file but its output, and leave a
document it began ending with its closing lines. A run that does not is kept
in the findings directory with its files, its words and what it printed.

    cmake --build build-san --target quorv quorv_whole_program_seeds
    tests/fuzz/mutate_whole_program.py --build build-san --minutes 5

The seeds are made by the test builders (quorv_whole_program_seeds); see
tests/fuzz/whole_program_seeds.cpp.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

INTERESTING_32 = [0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00FFFFFF, 0x00010000, 0x40000000, 0xFFFF0000]
INTERESTING_16 = [0, 0xFFFF, 0x8000, 0x7FFF, 0x0100]


# Words the readers look for, written over or into the bytes: specials,
# figure comments, font programs, font map fields.
TOKENS = [b"html:<a ", b"href=\"", b"name=\"", b"html:</a>", b"color push ", b"color pop", b"rgb 1 0 0",
          b"psfile=", b" llx=", b" rwi=", b" angle=", b" clip", b"zq:graph ", b"zq:line ", b"zq:point ", b"pa ",
          b"fp", b"ar ", b"sp", b"tx ", b"%%BeginBinary: ", b"%%EndBinary", b"%%BoundingBox: ", b"%%DocumentFonts: ",
          b"%%+ ", b"%%Trailer", b"%%EOF", b"/Subrs ", b" RD ", b" NP", b" -| ", b"/CharStrings ", b"currentfile eexec",
          b"dup ", b"/lenIV ", b"/Encoding ", b"papersize=", b"landscape", b"header=", b"ps: plotfile ", b"ps::[begin]",
          b"background ", b"\" ", b"!", b" SlantFont", b" ReEncodeFont", b"<<", b" 2147483647 ", b" -2147483648 ",
          b" 1e308 ", b" nan ", b"999999999"]


def mutate(data: bytearray, rng: random.Random) -> bytearray:
    for _ in range(rng.choice([1, 1, 2, 3, 4, 8, 16])):
        if not data:
            data = bytearray(b"\0")
        kind = rng.randrange(10)
        at = rng.randrange(len(data))
        if kind == 0:
            data[at] ^= 1 << rng.randrange(8)
        elif kind == 1:
            data[at] = rng.randrange(256)
        elif kind == 2:
            value = rng.choice(INTERESTING_32)
            order = rng.choice(["big", "little"])
            data[at:at + 4] = value.to_bytes(4, order)
        elif kind == 3:
            value = rng.choice(INTERESTING_16)
            data[at:at + 2] = value.to_bytes(2, rng.choice(["big", "little"]))
        elif kind == 4:
            del data[at:]
        elif kind == 5:
            length = rng.randint(1, 64)
            data[at:at] = data[at:at + length]
        elif kind == 6:
            del data[at:at + rng.randint(1, 16)]
        elif kind == 7:
            data[at] = rng.choice([0, 0xFF, 0x7F, 0x80, 139, 140, 141, 142, 239, 243, 247, 248, 249, ord("%")])
        elif kind == 8:
            token = rng.choice(TOKENS)
            data[at:at + len(token)] = token
        else:
            data[at:at] = rng.choice(TOKENS)
    return data


def environment(work: str) -> dict:
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": work,
        "TEXCONFIG": work,
        "TEXFONTS": work,
        "VFFONTS": work,
        "TEXPICTS": work,
        "TEXINPUTS": work,
        "TEXPKS": work + "/%f.%d%p",
        "QUORVHEADERS": SOURCE + "/prologues;" + work,
        "ASAN_OPTIONS": "detect_leaks=1",
        "UBSAN_OPTIONS": "print_stacktrace=1",
        # A missing font is "made" by a command that does nothing.
        "GLYFEN": "true",
    }
    return env


def run_once(binary, work, words, time_limit):
    started = time.monotonic()
    with open(os.devnull, "rb") as stdin, open(os.path.join(work, ".out"), "wb") as out, \
            open(os.path.join(work, ".err"), "wb") as err:
        child = subprocess.Popen([binary] + words, cwd=work, env=environment(work), stdin=stdin, stdout=out,
                                 stderr=err, start_new_session=True)
        timed_out = False
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.monotonic() - started > time_limit:
                os.killpg(child.pid, signal.SIGKILL)
                pid, status, usage = os.wait4(child.pid, 0)
                timed_out = True
                break
            time.sleep(0.01)
    with open(os.path.join(work, ".err"), "rb") as f:
        messages = f.read().decode("latin-1")
    code = os.waitstatus_to_exitcode(status)
    return code, timed_out, usage.ru_maxrss, messages


def faults(work, before, code, timed_out, max_rss_kb, messages, memory_limit_kb):
    found = []
    if timed_out:
        found.append("hang")
    elif code not in (0, 1):
        found.append("status %d" % code)
    for report in ("Sanitizer", "runtime error:"):
        if report in messages:
            found.append("sanitizer")
            break
    if max_rss_kb > memory_limit_kb:
        found.append("memory %d kB" % max_rss_kb)
    for name in sorted(set(os.listdir(work)) - before):
        if name in (".out", ".err") or name.startswith("out."):
            continue
        found.append("stray file " + name)
    for name in sorted(os.listdir(work)):
        out = os.path.join(work, name)
        if timed_out or not name.startswith("out.") or os.path.getsize(out) == 0:
            continue
        with open(out, "rb") as f:
            f.seek(max(0, os.path.getsize(out) - 200))
            tail = f.read()
        closing = b"\nuserdict /end-hook known{end-hook}if\n"
        for end in (b"", b"SafetyEnclosure restore\n"):
            for comment in (b"", b"%%EOF\n"):
                if tail.endswith(closing + end + comment):
                    break
            else:
                continue
            break
        else:
            found.append(name + " without its closing lines")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build-san"))
    parser.add_argument("--minutes", type=float, default=5)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--time-limit", type=float, default=20)
    parser.add_argument("--memory-limit-mb", type=int, default=64)
    parser.add_argument("--findings", default="fuzz-findings")
    parser.add_argument("--only", help="seed workspaces to use, separated by commas")
    options = parser.parse_args()

    binary = os.path.join(options.build, "quorv")
    seeds_dir = tempfile.mkdtemp(prefix="quorv-seeds-")
    subprocess.run([os.path.join(options.build, "tests", "quorv_whole_program_seeds"), seeds_dir], check=True)
    seeds = sorted(os.listdir(seeds_dir))
    if options.only:
        seeds = [s for s in seeds if s in options.only.split(",")]
    rng = random.Random(options.seed)
    print("seed", options.seed, "workspaces", ", ".join(seeds))

    # Every seed converts cleanly before it is mutated.
    for seed in seeds:
        with open(os.path.join(seeds_dir, seed, "args")) as f:
            for line in f.read().splitlines():
                work = tempfile.mkdtemp(prefix="quorv-run-")
                shutil.copytree(os.path.join(seeds_dir, seed), work, dirs_exist_ok=True)
                before = set(os.listdir(work))
                code, timed_out, rss, messages = run_once(binary, work, line.split(), options.time_limit)
                problems = faults(work, before, code, timed_out, rss, messages, options.memory_limit_mb * 1024)
                if code != 0 or problems:
                    print("seed %s (%s) does not convert: status %d %s\n%s" % (seed, line, code, problems, messages))
                    return 2
                shutil.rmtree(work)

    deadline = time.monotonic() + options.minutes * 60
    runs = 0
    kept = 0
    while time.monotonic() < deadline:
        seed = rng.choice(seeds)
        source = os.path.join(seeds_dir, seed)
        with open(os.path.join(source, "args")) as f:
            line = rng.choice(f.read().splitlines())
        with open(os.path.join(source, "mutate")) as f:
            target = rng.choice(f.read().split())
        work = tempfile.mkdtemp(prefix="quorv-run-")
        shutil.copytree(source, work, dirs_exist_ok=True)
        with open(os.path.join(work, target), "rb") as f:
            data = mutate(bytearray(f.read()), rng)
        with open(os.path.join(work, target), "wb") as f:
            f.write(data)
        before = set(os.listdir(work))
        code, timed_out, rss, messages = run_once(binary, work, line.split(), options.time_limit)
        runs += 1
        problems = faults(work, before, code, timed_out, rss, messages, options.memory_limit_mb * 1024)
        if problems:
            kept += 1
            keep = os.path.join(options.findings, "%s-%s-%d" % (seed, target, runs))
            os.makedirs(keep, exist_ok=True)
            for name in before:
                if os.path.isfile(os.path.join(work, name)):
                    shutil.copy(os.path.join(work, name), keep)
            shutil.copy(os.path.join(work, ".err"), os.path.join(keep, "messages"))
            with open(os.path.join(keep, "run"), "w") as f:
                f.write("%s\n%s\nstatus %d, %d kB\n" % (line, "; ".join(problems), code, rss))
            print("run %d: %s %s (%s): %s" % (runs, seed, target, line, "; ".join(problems)))
            sys.stdout.flush()
        shutil.rmtree(work)
    shutil.rmtree(seeds_dir)
    print("%d runs, %d kept in %s" % (runs, kept, options.findings))
    return 1 if kept else 0


if __name__ == "__main__":
    sys.exit(main())
