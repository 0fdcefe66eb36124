"""Helpers shared by the benchmark scripts: timing, scratch directories, reports.

Only the standard library: a fresh machine needs python3 and what the project
already needs (cargo, rustc, a C++ compiler), nothing else.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Variables that would make a clean build not clean, send its output elsewhere or
# build with other flags than a default build.
DROPPED_ENV = [
    "RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER",
    "CARGO_TARGET_DIR", "CARGO_BUILD_TARGET_DIR", "CARGO_BUILD_JOBS",
    "CARGO_INCREMENTAL", "CARGO_BUILD_INCREMENTAL", "RUSTFLAGS", "CARGO_ENCODED_RUSTFLAGS",
]


def die(msg):
    print(f"error: {msg}", file=sys.stderr)
    sys.exit(2)


def cargo_env(target_dir, **extra):
    env = {k: v for k, v in os.environ.items() if k not in DROPPED_ENV}
    env["CARGO_TARGET_DIR"] = target_dir
    env["CARGO_TERM_COLOR"] = "never"
    env.update(extra)
    return env


class Scratch:
    """A temporary directory for generated crates, target directories and logs."""

    def __init__(self, prefix, keep):
        self.dir = tempfile.mkdtemp(prefix=prefix)
        self.keep = keep

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.keep:
            print(f"(scratch kept in {self.dir})", file=sys.stderr)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as fh:
        fh.write(text)


class Timing:
    def __init__(self, wall, user, sys_, rss_kb, rc, log):
        self.wall, self.user, self.sys, self.rss_kb, self.rc, self.log = (
            wall, user, sys_, rss_kb, rc, log)

    @property
    def cpu(self):
        return self.user + self.sys


def _gnu_time():
    path = shutil.which("time")
    if not path:
        return None
    r = subprocess.run([path, "--version"], capture_output=True, text=True)
    return path if "GNU" in r.stdout + r.stderr else None


GNU_TIME = _gnu_time()


def timed(cmd, cwd, env, log_path):
    """Runs cmd; wall, user and sys include every process it waits for
    (rustc, build scripts, the C++ compiler, linkers)."""
    with open(log_path, "w") as log:
        if GNU_TIME:
            time_out = log_path + ".time"
            r = subprocess.run([GNU_TIME, "-f", "%e %U %S %M", "-o", time_out] + cmd,
                               cwd=cwd, env=env, stdout=log, stderr=subprocess.STDOUT)
            with open(time_out) as fh:
                wall, user, sys_, rss = fh.read().split()[-4:]
            t = Timing(float(wall), float(user), float(sys_), int(rss), r.returncode, None)
        else:  # the same figures from wait4, where GNU time is missing
            t0 = time.monotonic()
            p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=log, stderr=subprocess.STDOUT)
            _, status, ru = os.wait4(p.pid, 0)
            t = Timing(time.monotonic() - t0, ru.ru_utime, ru.ru_stime, ru.ru_maxrss,
                       os.waitstatus_to_exitcode(status), None)
    with open(log_path) as fh:
        t.log = fh.read()
    return t


def must(t, what):
    if t.rc != 0:
        lines = t.log.strip().splitlines()
        errors = [i for i, ln in enumerate(lines) if ln.startswith("error")]
        start = errors[0] if errors else max(0, len(lines) - 20)
        die(f"{what} failed (exit {t.rc}):\n" + "\n".join(lines[start:start + 20]))
    return t


def warnings_in(log):
    return [ln for ln in log.splitlines() if ln.startswith("warning")]


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def nproc():
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()


def machine_line():
    def out(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True).stdout.strip()
        except OSError:
            return "?"
    return (f"{time.strftime('%Y-%m-%d %H:%M %Z')}, nproc {nproc()}, {out(['rustc', '--version'])}, "
            f"timer {'GNU time' if GNU_TIME else 'wait4'}")


def table(headers, rows):
    """A markdown table, first column left-aligned, the others right-aligned."""
    cells = [headers] + [[str(c) for c in r] for r in rows]
    widths = [max(len(r[i]) for r in cells) for i in range(len(headers))]

    def line(r):
        return "| " + " | ".join(c.ljust(w) if i == 0 else c.rjust(w)
                                 for i, (c, w) in enumerate(zip(r, widths))) + " |"

    sep = "|" + "|".join("-" * (w + 2) if i == 0 else "-" * (w + 1) + ":"
                         for i, w in enumerate(widths)) + "|"
    return "\n".join([line(headers), sep] + [line(r) for r in cells[1:]])


class Report:
    """Prints lines as they come and writes them to --out at the end."""

    def __init__(self, out):
        self.out, self.lines = out, []

    def __call__(self, line=""):
        print(line, flush=True)
        self.lines.append(line)

    def save(self):
        if self.out:
            write(os.path.abspath(self.out), "\n".join(self.lines) + "\n")


def int_list(text):
    return [int(x) for x in text.replace(" ", "").split(",") if x]
