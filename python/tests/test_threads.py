"""Long calls and threads: the GIL is released during a spectrum, and a
KeyboardInterrupt stops a long one soon, leaving no thread behind."""
import os
import signal
import threading
import time

import numpy as np
import pytest

import dunvel


def native_threads():
    return len(os.listdir("/proc/self/task"))


def test_another_thread_runs_while_a_spectrum_is_computed():
    x = np.random.default_rng(5).standard_normal(2**21)
    stamps = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            stamps.append(time.perf_counter())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        start = time.perf_counter()
        dunvel.lpsd(x, 1.0, jdes=2000, kdes=20)
        end = time.perf_counter()
    finally:
        stop.set()
        ticker.join()
    quarter = (end - start) / 4
    middle = [t for t in stamps if start + quarter < t < end - quarter]
    assert end - start > 0.02, "the call was too short to tell"
    assert middle, "no other thread ran during the middle half of the call"


# A plan that takes many seconds: every frequency costs two passes over x.
LONG_X = np.random.default_rng(6).standard_normal(2**20)
LONG_M = np.linspace(10.0, 1000.0, 200000)
LONG_L = np.full(LONG_M.size, 2.0**19)


@pytest.mark.parametrize("long_call", [
    lambda: dunvel.lpsd_core(LONG_X, 1.0, LONG_M, LONG_L, "Kaiser", psll=200),
    lambda: dunvel.lpsd(LONG_X, 1.0, jdes=100000, kdes=1),
], ids=["lpsd_core", "lpsd"])
def test_keyboard_interrupt_stops_a_long_call_within_a_second(long_call):
    threads_before = native_threads()
    sent = []

    def interrupt():
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(0.3, interrupt)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            long_call()
    finally:
        timer.cancel()
    stopped = time.perf_counter()
    timer.join()
    assert sent, "the call ended before the interrupt was sent"
    assert stopped - sent[0] < 1.0, f"stopped {stopped - sent[0]:.2f} s after Ctrl-C"
    deadline = time.perf_counter() + 2
    while native_threads() > threads_before and time.perf_counter() < deadline:
        time.sleep(0.01)
    assert native_threads() <= threads_before
    # Nothing is left corrupted: the next call gives the usual numbers.
    small = LONG_X[:4096]
    first = dunvel.lpsd_core(small, 1.0, [5.0, 7.5], [256.0, 1000.0], "Hanning")
    again = dunvel.lpsd_core(small.copy(), 1.0, [5.0, 7.5], [256.0, 1000.0], "Hanning")
    np.testing.assert_array_equal(first.pxx, again.pxx)


def test_spectra_in_several_threads_at_once_equal_the_serial_ones():
    rng = np.random.default_rng(8)
    series = [rng.standard_normal(2**16) for _ in range(4)]
    plan = dunvel.lpsd_plan(2**16, 1.0, window="Kaiser", psll=120, jdes=300)
    serial = [dunvel.lpsd_core(x, 1.0, plan.m, plan.L, "Kaiser", psll=120).pxx for x in series]
    results = [None] * len(series)

    def run(k):
        results[k] = dunvel.lpsd_core(series[k], 1.0, plan.m, plan.L, "Kaiser", psll=120).pxx

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(series))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for got, expected in zip(results, serial):
        np.testing.assert_array_equal(got, expected)
