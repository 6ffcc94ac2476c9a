#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a program's runs cost in memory: the peak resident set of each kind of run (the help
# file, /test16, /test20, blocks 0, 1 and 2047), the VmHWM of each run as it exits, and what one more instance of a run adds while others run beside it: the
# private memory (Private_Clean + Private_Dirty of /proc/PID/smaps_rollup) and the PSS of each
# of INSTANCES runs held at once. A run is held after it has taken its tables: it writes its
# report to /dev/stdout, a pipe of one page that nobody reads, so it blocks in its first full
# write until the script has read its figures and ends it.
#   bench/instance_memory.sh PROGRAM [INSTANCES]   e.g. bench/instance_memory.sh build/release/kalmiro 4
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 PROGRAM [INSTANCES]" >&2
  exit 2
fi
program=$(realpath "$1")
instances=${2:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$program" "$instances" "$work" <<'PYTHON'
import ctypes, fcntl, os, signal, sys, termios, time

program, instances, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.chdir(work)  # where the help run writes its kalmiro.txt
runs = [("help", []), ("/test16", ["/test16"]), ("/test20", ["/test20"]),
        ("block 0", ["0"]), ("block 1", ["1"]), ("block 2047", ["2047"])]
F_SETPIPE_SZ = 1031
PAGE = os.sysconf("SC_PAGE_SIZE")
environment = {"LC_ALL": "C"}
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
PTRACE_O_TRACEEXIT, PTRACE_EVENT_EXIT = 0x40, 6

def peak_kib(args):
    """The run's VmHWM, read while it stops at its exit under ptrace: the peak of its own
    image, without the parent's pages that a fork's child has before its exec."""
    pid = os.fork()
    if pid == 0:
        libc.ptrace(PTRACE_TRACEME, 0, None, None)
        os.execve(program, [program] + args + [os.path.join(work, "report.txt")], environment)
    os.waitpid(pid, 0)  # stopped at the exec
    libc.ptrace(PTRACE_SETOPTIONS, pid, None, PTRACE_O_TRACEEXIT)
    libc.ptrace(PTRACE_CONT, pid, None, None)
    _, status = os.waitpid(pid, 0)  # stopped at its exit, its memory still there
    if not os.WIFSTOPPED(status) or status >> 16 != PTRACE_EVENT_EXIT:
        sys.exit(f"{program} {' '.join(args)} did not stop at its exit")
    with open(f"/proc/{pid}/status") as f:
        peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    libc.ptrace(PTRACE_CONT, pid, None, None)
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{program} {' '.join(args)} failed")
    return peak

def rollup(pid):
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                fields[parts[0].rstrip(":")] = int(parts[1])
    return fields

def held(args, count):
    """Starts count runs that block on a full pipe and returns their smaps_rollup figures."""
    started = []
    try:
        for _ in range(count):
            read_end, write_end = os.pipe()
            fcntl.fcntl(read_end, F_SETPIPE_SZ, PAGE)
            pid = os.posix_spawn(program, [program] + args + ["/dev/stdout"], environment,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, write_end, 1),
                                               (os.POSIX_SPAWN_CLOSE, read_end)])
            os.close(write_end)
            started.append((pid, read_end))
        deadline = time.monotonic() + 30
        for pid, read_end in started:
            # Blocked: the pipe is full and the run sleeps.
            while True:
                queued = int.from_bytes(fcntl.ioctl(read_end, termios.FIONREAD, bytes(4)),
                                        "little")
                with open(f"/proc/{pid}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
                if queued >= PAGE and state == "S":
                    break
                if state == "Z" or time.monotonic() > deadline:
                    sys.exit(f"{program} {' '.join(args)} did not block on its pipe")
                time.sleep(0.01)
        return [rollup(pid) for pid, _ in started]
    finally:
        for pid, read_end in started:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(read_end)

print(f"{program}, {instances} instances held at once\n")
print("| run | peak RSS | private, one instance | PSS, each of " + str(instances) + " |")
print("| --- | ---: | ---: | ---: |")
for name, args in runs:
    peak = peak_kib(args)
    if name == "help":
        print(f"| {name} | {peak} KiB | - | - |")
        continue
    figures = held(args, instances)
    private = max(f["Private_Clean"] + f["Private_Dirty"] for f in figures)
    pss = max(f["Pss"] for f in figures)
    print(f"| {name} | {peak} KiB | {private} KiB | {pss} KiB |")
PYTHON
