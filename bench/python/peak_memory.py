"""Peak resident memory of one dunvel.lpsd call (default options) above what
the process held just before it: the interpreter, NumPy and the series.

Each thread count runs in a child process of its own that keeps to the first
k CPUs of its affinity (the engine takes as many threads as the affinity
allows), makes the series, resets the kernel's high-water mark to the
current size, calls dunvel.lpsd and reads the mark again (VmHWM of
/proc/self/status). Linux only. MB are 2**20 bytes.

    build/python-env/bin/python bench/python/peak_memory.py [log2 n] [threads ...]
    build/python-env/bin/python bench/python/peak_memory.py --child n threads   (one, as JSON)

Default: n = 2**24, threads 1 2 4 and the CPUs of the process (at most 15);
e.g. ``peak_memory.py 28 1 15`` for a series of 2 GB.
"""
import json
import os
import subprocess
import sys

def child(n, threads):
    """One measurement, in the child process: prints its figures as JSON."""
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:threads])
    import time
    import numpy as np
    import dunvel

    def status_kb(field):
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])

    x = np.random.default_rng(0).standard_normal(n)
    try:
        # 5: reset the peak resident size to the current one (Linux 4.0 on).
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
    except OSError:
        pass
    baseline = status_kb("VmHWM")
    start = time.perf_counter()
    result = dunvel.lpsd(x, 1.0)
    seconds = time.perf_counter() - start
    print(json.dumps({"baseline_kb": baseline, "peak_kb": status_kb("VmHWM"),
                      "series_bytes": x.nbytes, "seconds": seconds,
                      "frequencies": int(result.f.size)}))


def measure(n, threads):
    run = subprocess.run([sys.executable, __file__, "--child", str(n), str(threads)],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout.strip().splitlines()[-1])


def main(argv):
    if argv[:1] == ["--child"]:
        child(int(argv[1]), int(argv[2]))
        return
    if not os.path.exists("/proc/self/status"):
        sys.exit("peak_memory.py reads /proc/self/status: Linux only")
    cpus = len(os.sched_getaffinity(0))
    log2n = int(argv[0]) if argv else 24
    threads = [int(a) for a in argv[1:]] or sorted({1, 2, 4, min(15, cpus)})
    threads = [k for k in threads if k <= cpus]
    n = 2**log2n
    print(f"dunvel.lpsd, default options, n = 2^{log2n} = {n}, series {8 * n / 2**20:.0f} MB")
    print(f"{'threads':>7} {'baseline MB':>11} {'peak above MB':>13} {'series MB':>9} {'seconds':>8}")
    for k in threads:
        m = measure(n, k)
        print(f"{k:>7} {m['baseline_kb'] / 1024:>11.0f} "
              f"{(m['peak_kb'] - m['baseline_kb']) / 1024:>13.0f} "
              f"{m['series_bytes'] / 2**20:>9.0f} {m['seconds']:>8.2f}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
