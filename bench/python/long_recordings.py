"""Long recordings read in blocks against the same samples in memory, as a
user calls them, measured side by side in one run: each pair of calls takes
turns for several rounds and each ratio is the median of the rounds' ratios,
so that a change of the machine's load between the two sides counts less.

    build/python-env/bin/python bench/python/long_recordings.py [log2 samples = 26]
        [--six LOG2] [--dask WORKERS] [--skip-cold]

Rows:
- one channel from a float64 .npy file in the page cache: dunvel.lpsd(path)
  against dunvel.lpsd of the array loaded, with the same (default) options,
  and the file's peak memory in a child process; then the file out of the
  page cache against `dd` reading it;
- six channels of an interleaved int16 raw file (a 2-D memmap) with every
  pair, against the same samples as float64 rows in memory;
- dunvel.dask.lpsd on a LocalCluster of W single-thread workers against
  dunvel.lpsd in memory on W threads, one channel and six, with the client's
  and the workers' peak memory;
- dunvel.Stream fed blocks of one second (fs = 1000) against the one-call
  estimate of the whole series.
"""
from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import dunvel

FS = 1000.0
JDES = 175
ROUNDS = 3


def seconds(call) -> float:
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def paired(name: str, block_call, memory_call, rounds: int = ROUNDS) -> None:
    """The median ratio of rounds that alternate the two sides."""
    ratios, blocks, memory = [], [], []
    for r in range(rounds):
        if r % 2 == 0:
            b = seconds(block_call)
            m = seconds(memory_call)
        else:
            m = seconds(memory_call)
            b = seconds(block_call)
        blocks.append(b)
        memory.append(m)
        ratios.append(b / m)
    print(f"{name:58s} {statistics.median(blocks):8.2f} s {statistics.median(memory):8.2f} s "
          f"ratio {statistics.median(ratios):5.2f}", flush=True)


PEAK = """
for line in open("/proc/self/status"):
    if line.startswith("VmHWM:"):
        print(int(line.split()[1]))
"""


def child_peak(code: str) -> float:
    """Peak resident memory (MB, VmHWM: the counter starts anew at exec, where
    getrusage's maximum keeps the parent's) of a child process running code."""
    out = subprocess.run([sys.executable, "-c", code + "\n" + PEAK], check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[-1]) / 1024.0


def on_cores(n: int, call):
    """call() with this process allowed n cores: the engine runs as many
    threads as the process may run on."""
    every = os.sched_getaffinity(0)
    os.sched_setaffinity(0, sorted(every)[:n])
    try:
        return call()
    finally:
        os.sched_setaffinity(0, every)


def worker_peak() -> float:
    """A Dask worker's peak resident memory, MB."""
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024.0
    return float("nan")


def evict(path: str) -> None:
    """Drops a file's pages from the page cache (clean pages need no root)."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def write_npy(path: str, n: int, channels: int = 1) -> None:
    rng = np.random.default_rng(1)
    shape = (n,) if channels == 1 else (channels, n)
    out = np.lib.format.open_memmap(path, mode="w+", dtype="<f8", shape=shape)
    step = 1 << 22
    for first in range(0, n, step):
        count = min(step, n - first)
        if channels == 1:
            out[first:first + count] = rng.standard_normal(count)
        else:
            out[:, first:first + count] = rng.standard_normal((channels, count))
    out.flush()
    del out


def one_channel(folder: str, log2: int, skip_cold: bool) -> None:
    n = 1 << log2
    path = os.path.join(folder, "one.npy")
    write_npy(path, n)
    x = np.load(path)
    print(f"one channel, 2^{log2} samples, {JDES} frequencies wanted, default options")
    paired("  .npy in the page cache / in memory", lambda: dunvel.lpsd(path, FS, jdes=JDES),
           lambda: dunvel.lpsd(x, FS, jdes=JDES))
    assert np.array_equal(dunvel.lpsd(path, FS, jdes=JDES).pxx, dunvel.lpsd(x, FS, jdes=JDES).pxx)
    del x
    peak = child_peak(f"import dunvel; dunvel.lpsd({path!r}, {FS}, jdes={JDES})")
    base = child_peak("import dunvel")
    print(f"  peak of the file's call {peak:.0f} MB (the interpreter with dunvel alone {base:.0f} MB)")
    if skip_cold:
        return
    evict(path)
    cold = seconds(lambda: dunvel.lpsd(path, FS, jdes=JDES))
    evict(path)
    dd = seconds(lambda: subprocess.run(["dd", f"if={path}", "of=/dev/null", "bs=8M"],
                                        check=True, capture_output=True))
    size = os.path.getsize(path) / 1e6
    print(f"  cold file {cold:.2f} s ({size / cold:.0f} MB/s); dd reads it in {dd:.2f} s "
          f"({size / dd:.0f} MB/s)")
    os.remove(path)


def six_channels(folder: str, log2: int) -> None:
    n = 1 << log2
    path = os.path.join(folder, "six.i16")
    raw = np.memmap(path, dtype="<i2", mode="w+", shape=(n, 6))
    rng = np.random.default_rng(2)
    step = 1 << 20
    for first in range(0, n, step):
        count = min(step, n - first)
        raw[first:first + count] = rng.integers(-3000, 3000, size=(count, 6), dtype=np.int16)
    raw.flush()
    del raw
    mapped = np.memmap(path, dtype="<i2", mode="r", shape=(n, 6))
    rows = np.ascontiguousarray(mapped.T, dtype=np.float64)
    print(f"six channels, 2^{log2} samples of interleaved int16, every pair")
    paired("  interleaved int16 file / float64 rows in memory",
           lambda: dunvel.lpsd(mapped, FS, jdes=JDES, axis=0), lambda: dunvel.lpsd(rows, FS, jdes=JDES))
    del rows
    peak = child_peak(
        "import numpy as np, dunvel\n"
        f"m = np.memmap({path!r}, dtype='<i2', mode='r', shape=({n}, 6))\n"
        f"dunvel.lpsd(m, {FS}, jdes={JDES}, axis=0)")
    print(f"  peak of the file's call {peak:.0f} MB")
    del mapped
    os.remove(path)


def read_chunk(path: str, first: int, count: int) -> np.ndarray:
    """Samples first ... of every channel of a .npy file, read in the worker
    that runs the task (the client sends the task, not the samples)."""
    mapped = np.load(path, mmap_mode="r")
    return np.array(mapped[..., first:first + count])


def lazy_npy(path: str, chunk: int):
    """A dask.array over a .npy file whose chunks are read by the workers."""
    import dask
    import dask.array as da
    mapped = np.load(path, mmap_mode="r")
    shape, n = mapped.shape, mapped.shape[-1]
    del mapped
    read = dask.delayed(read_chunk, pure=True)
    parts = [da.from_delayed(read(path, first, min(chunk, n - first)),
                             shape=shape[:-1] + (min(chunk, n - first),), dtype=np.float64)
             for first in range(0, n, chunk)]
    return da.concatenate(parts, axis=-1)


def over_dask(folder: str, log2: int, workers: int, six_log2: int) -> None:
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print("dask: python3-dask or python3-distributed is not installed; skipped")
        return
    import dunvel.dask
    for channels, bits in ((1, log2), (6, six_log2)):
        n = 1 << bits
        path = os.path.join(folder, f"dask{channels}.npy")
        write_npy(path, n, channels)
        x = np.load(path)
        chunk = max(1 << 20, n // (4 * workers))
        with Client(LocalCluster(n_workers=workers, threads_per_worker=1,
                                 processes=True, dashboard_address=None)) as client:
            series = lazy_npy(path, chunk)
            print(f"dask, {channels} channel(s) of 2^{bits} samples, {workers} single-thread "
                  f"workers, chunks of 2^{chunk.bit_length() - 1}")
            paired(f"  dunvel.dask.lpsd / dunvel.lpsd in memory on {workers} cores",
                   lambda: dunvel.dask.lpsd(series, FS, jdes=JDES),
                   lambda: on_cores(workers, lambda: dunvel.lpsd(x, FS, jdes=JDES)))
            peaks = client.run(worker_peak)
            print(f"  workers' peaks {max(peaks.values()):.0f} MB at most")
        del x
        peak = child_peak(
            "import sys, dunvel.dask\n"
            f"sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})\n"
            "from long_recordings import lazy_npy\n"
            "from distributed import Client, LocalCluster\n"
            "if __name__ == '__main__':\n"
            f"    with Client(LocalCluster(n_workers={workers}, threads_per_worker=1, "
            "dashboard_address=None)):\n"
            f"        dunvel.dask.lpsd(lazy_npy({path!r}, {chunk}), {FS}, jdes={JDES})")
        print(f"  the client's peak {peak:.0f} MB")
        os.remove(path)


def stream(log2: int) -> None:
    n = 1 << log2
    x = np.random.default_rng(3).standard_normal((3, n))
    block = int(FS)

    def pushed():
        live = dunvel.Stream(n, FS, channels=3, jdes=JDES)
        for first in range(0, n, block):
            live.push(x[:, first:first + block])
        return live.result()

    print(f"stream, three channels of 2^{log2} samples pushed a second (1000 samples) at a time")
    paired("  pushed, then the result / one call on the whole series", pushed,
           lambda: dunvel.lpsd(x, FS, jdes=JDES, detrend="constant"))


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("log2", nargs="?", type=int, default=26)
    parser.add_argument("--six", type=int, default=None, help="log2 samples of the six channels")
    parser.add_argument("--dask", type=int, default=4, help="workers of the local cluster")
    parser.add_argument("--dask-six", type=int, default=None,
                        help="log2 samples of the six channels over Dask")
    parser.add_argument("--skip-cold", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=os.environ.get("DUNVEL_BENCH_DIR")) as folder:
        one_channel(folder, args.log2, args.skip_cold)
        six_channels(folder, args.six if args.six is not None else args.log2 - 1)
        over_dask(folder, args.log2, args.dask,
                  args.dask_six if args.dask_six is not None else args.log2 - 2)
        stream(min(args.log2, 24))


if __name__ == "__main__":
    main()
