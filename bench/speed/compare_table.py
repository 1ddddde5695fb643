#!/usr/bin/python3
"""compare_table.py: the tables of compare.sh, from bench_speed's JSON and the
lines of octave_speed.m (name, seconds), of the run on every core and of the
run held to two processors.

The floor of a plan is its segment-sum work, nx*nf multiply-add pairs, at the
rate the segment sums reach with the series and kernels in cache
(lpsd_floor/threads=1 on one core, lpsd_floor/threads=all on every core at
once); on every core also beside each plan, just before each of its calls
(counter floor_beside of lpsd/threads=all), since a shared host may give the
plan and a floor measured minutes apart different shares of its cores.

Beside the core, the one call a user makes (spectrum/..., dunvel::spectrum
with jdes = nf, the same window and its defaults otherwise): it makes its own
plan and averages overlapping segments, so its floor is its own segment-sum
work, the sum of K*L over its frequencies (counter pairs), at the same
rates."""
import json
import sys

UNIT = {"s": 1.0, "ms": 1e-3, "us": 1e-6, "ns": 1e-9}


def read_benchmarks(cpp_json):
    data = json.load(open(cpp_json))
    seconds, counters = {}, {}
    for b in data["benchmarks"]:
        name = b["run_name"] if "run_name" in b else b["name"]
        name = name.split("/iterations:")[0].split("/real_time")[0].split("/manual_time")[0]
        seconds[name] = b["real_time"] * UNIT[b["time_unit"]]
        counters[name] = b
    return seconds, counters


def read_octave(octave_txt):
    octave = {}
    for line in open(octave_txt):
        parts = line.split()
        if len(parts) == 2:
            octave[parts[0]] = float(parts[1])
    return octave


def plans():
    for log2_nx in (20, 23):
        for nf in (500, 2000):
            for w in ("Hanning", "HFT248D", "Kaiser200"):
                yield log2_nx, nf, f"nx=2^{log2_nx}/nf={nf}/{w}"


def f(v):
    return "-" if v is None else f"{v:.3f}"


def r(a, b):
    return "-" if a is None or b is None else f"{a / b:.2f}"


def main(cpp_json, octave_txt, cpp2_json=None, octave2_txt=None):
    seconds, counters = read_benchmarks(cpp_json)
    octave = read_octave(octave_txt)
    cores = int(next(b["cores"] for n, b in counters.items() if n.startswith("lpsd/threads=all")))
    rate_one = counters["lpsd_floor/threads=1"]["items_per_second"]
    rate_all = counters["lpsd_floor/threads=all"]["items_per_second"]

    print(f"LPSD core, seconds per call, {cores} cores. Timed on every k-th frequency of the"
          " plan and scaled by k: baseline and 1 thread on 2^23 samples (k = 8 for nf=500,"
          " 32 for nf=2000), Octave everywhere (k = 4, 16); all cores on every frequency."
          f" Floors: nx*nf multiply-add pairs at {rate_one / 1e9:.2f} G/s on one core and"
          f" {rate_all / 1e9:.2f} G/s on all cores (segment sums in cache); the all-core"
          " floor is also measured just before each call on all cores (beside, G/s), so"
          " that both see the host alike.")
    head = ("plan", "baseline", "1 thread", "all cores", "Octave", "floor 1", "floor all",
            "1thr/floor1", "all/floor all", "beside", "all/beside", "base/1thr", "base/all",
            "oct/all")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for log2_nx, nf, plan in plans():
        base = seconds.get(f"lpsd/baseline/{plan}")
        one = seconds.get(f"lpsd/threads=1/{plan}")
        alls = seconds.get(f"lpsd/threads=all/{plan}")
        oct_ = octave.get(f"octave/{plan}")
        pairs = float(1 << log2_nx) * nf
        floor_one, floor_all = pairs / rate_one, pairs / rate_all
        rate_beside = counters.get(f"lpsd/threads=all/{plan}", {}).get("floor_beside")
        floor_beside = pairs / rate_beside if rate_beside else None
        beside = "-" if rate_beside is None else f"{rate_beside / 1e9:.1f}"
        print(f"| {plan} | {f(base)} | {f(one)} | {f(alls)} | {f(oct_)} | {f(floor_one)} | "
              f"{f(floor_all)} | {r(one, floor_one)} | {r(alls, floor_all)} | {beside} | "
              f"{r(alls, floor_beside)} | {r(base, one)} | {r(base, alls)} | {r(oct_, alls)} |")
    print()
    print("The core and the one-call spectrum (dunvel::spectrum: jdes = nf, the same window,"
          " the window's recommended overlap, detrend mean), seconds per call and against"
          " their floors. The one call plans its own frequencies (nf: how many) and averages"
          " overlapping segments: its floor is the sum of K*L pairs over its plan (pairs, in"
          " units of the core's nx*nf), at the rates above; it always runs every frequency."
          " beside: against the all-core floor measured just before each call.")
    head = ("plan", "call nf", "call pairs", "core 1thr", "core/floor1", "call 1thr",
            "call/floor1", "core all", "core/floor all", "core/beside", "call all",
            "call/floor all", "call/beside")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for log2_nx, nf, plan in plans():
        pairs = float(1 << log2_nx) * nf
        call_one = counters.get(f"spectrum/threads=1/{plan}", {})
        call_all = counters.get(f"spectrum/threads=all/{plan}", {})
        call_pairs = call_one.get("pairs") or call_all.get("pairs")
        one = seconds.get(f"lpsd/threads=1/{plan}")
        alls = seconds.get(f"lpsd/threads=all/{plan}")
        c_one = seconds.get(f"spectrum/threads=1/{plan}")
        c_all = seconds.get(f"spectrum/threads=all/{plan}")
        core_beside = counters.get(f"lpsd/threads=all/{plan}", {}).get("floor_beside")
        call_beside = call_all.get("floor_beside")
        call_nf = call_one.get("nf") or call_all.get("nf")

        def against(t, work, rate):
            return "-" if t is None or not work or not rate else f"{t / (work / rate):.2f}"

        print(f"| {plan} | {'-' if call_nf is None else int(call_nf)} | "
              f"{'-' if not call_pairs else f'{call_pairs / pairs:.2f}'} | {f(one)} | "
              f"{against(one, pairs, rate_one)} | {f(c_one)} | "
              f"{against(c_one, call_pairs, rate_one)} | {f(alls)} | "
              f"{against(alls, pairs, rate_all)} | {against(alls, pairs, core_beside)} | "
              f"{f(c_all)} | {against(c_all, call_pairs, rate_all)} | "
              f"{against(c_all, call_pairs, call_beside)} |")
    if cpp2_json is not None:
        seconds2, _ = read_benchmarks(cpp2_json)
        octave2 = read_octave(octave2_txt)
        print()
        print("Two processors (taskset -c 0,1) for both: the core on its two threads, and"
              " Octave's vectorised version")
        print("| plan | dunvel | Octave | Octave/dunvel |")
        print("|---|---|---|---|")
        for _, _, plan in plans():
            ours = seconds2.get(f"lpsd/threads=all/{plan}")
            theirs = octave2.get(f"octave/{plan}")
            print(f"| {plan} | {f(ours)} | {f(theirs)} | {r(theirs, ours)} |")
    print()
    print("Segment sums alone, one thread, seconds (kernels made beforehand)")
    print("| plan | baseline | current | speed-up |")
    print("|---|---|---|---|")
    for log2_nx in (20, 23):
        for w in ("Hanning", "HFT248D", "Kaiser200"):
            plan = f"nx=2^{log2_nx}/nf=500/{w}"
            b = seconds.get(f"lpsd_sums/baseline/{plan}")
            c = seconds.get(f"lpsd_sums/threads=1/{plan}")
            if b and c:
                print(f"| {plan} | {b:.3f} | {c:.3f} | {b / c:.2f} |")
    print()
    latency = seconds["filter/add_latency"] / (1 << 24)
    print(f"mIIRfilter on 2^20 samples, Msamples/s (one dependent addition: {latency * 1e9:.3f} ns)")
    print("| ntaps | mIIRfilter | chain limit | time/limit | Octave filter | vs Octave |")
    print("|---|---|---|---|---|---|")
    for name in sorted((n for n in seconds if n.startswith("filter/mIIRfilter/")),
                       key=lambda n: int(n.split("=")[1])):
        ntaps = int(name.split("=")[1])
        rate = (1 << 20) / seconds[name]
        limit = 1.0 / (2 * ntaps * latency)
        o = octave.get(f"octave_filter/ntaps={ntaps}")
        orate = "-" if o is None else f"{(1 << 20) / o / 1e6:.1f}"
        vs = "-" if o is None else f"{o / seconds[name]:.2f}"
        print(f"| {ntaps} | {rate / 1e6:.1f} | {limit / 1e6:.1f} | {limit / rate:.2f} | {orate} | {vs} |")


if __name__ == "__main__":
    main(*sys.argv[1:5])
