"""The spectrum of a 2^30-sample float64 .npy file over a local Dask cluster
(one worker process per core, one thread each), against the in-memory core
on 2^27 samples scaled by 8, in one run. The file is written into a fresh
temporary folder and removed afterwards; each task maps its own chunk of it.
Not part of make test: the file is 8 GB and the run takes minutes.

    build/python-env/bin/python bench/outofcore/dask_cluster.py [log2 samples] [log2 chunk] [jdes]
"""
import os
import resource
import shutil
import sys
import tempfile
import time

import numpy as np


def chunk_of(path, offset, first, count):
    """Samples first ... of the .npy file (data from byte offset on), read in
    the worker without mapping the file, so that its peak memory is its own."""
    return np.fromfile(path, dtype="<f8", count=count, offset=offset + 8 * first)


def main():
    import dask
    import dask.array as da
    from distributed import Client, LocalCluster

    import dunvel
    import dunvel.dask

    log2_n = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    log2_chunk = int(sys.argv[2]) if len(sys.argv) > 2 else 24
    jdes = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    n, chunk = 2**log2_n, 2**log2_chunk
    folder = tempfile.mkdtemp(prefix="dunvel-dask-")
    path = os.path.join(folder, "series.npy")
    try:
        start = time.monotonic()
        with open(path, "wb") as f:
            np.lib.format.write_array_header_1_0(
                f, {"descr": "<f8", "fortran_order": False, "shape": (n,)})
            offset = f.tell()
            for first in range(0, n, 2**22):
                np.random.default_rng(first).standard_normal(min(2**22, n - first)).tofile(f)
        print(f"wrote {n} samples ({8 * n / 1e9:.1f} GB) in {time.monotonic() - start:.1f} s")

        workers = len(os.sched_getaffinity(0))
        with Client(LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=None,
                                 local_directory=folder, silence_logs=40)) as client:
            load = dask.delayed(chunk_of, pure=True)
            series = da.concatenate([
                da.from_delayed(load(path, offset, first, min(chunk, n - first)),
                                shape=(min(chunk, n - first),), dtype=np.float64)
                for first in range(0, n, chunk)])
            start = time.monotonic()
            result = dunvel.dask.lpsd(series, 1.0, jdes=jdes, detrend="none", overlap=0)
            on_cluster = time.monotonic() - start
            peaks = client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
        client_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

        small = n // 8
        x = chunk_of(path, offset, 0, small)
        small_plan = dunvel.lpsd_plan(small, 1.0, jdes=jdes)
        start = time.monotonic()
        dunvel.lpsd_core(x, 1.0, small_plan.m, small_plan.L)
        in_memory = time.monotonic() - start
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print(f"dask, {workers} workers, chunks of 2^{log2_chunk}: 2^{log2_n} samples, "
          f"{result.f.size} frequencies: {on_cluster:.1f} s; peak per worker "
          f"{max(peaks.values()) / 1024:.0f} MiB, client {client_peak / 1024:.0f} MiB")
    print(f"in memory: 2^{log2_n - 3} samples: {in_memory:.1f} s (x8 = {8 * in_memory:.1f} s)")
    print(f"ratio dask / scaled in memory: {on_cluster / (8 * in_memory):.2f}")


if __name__ == "__main__":
    main()
