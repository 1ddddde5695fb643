"""The Python example runs, prints its table and writes its plot."""
import subprocess
import sys
from pathlib import Path

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "python" / "noise_density.py"


def test_example_prints_its_table_and_writes_the_plot(tmp_path, pyplot):
    output = tmp_path / "plot.png"
    run = subprocess.run([sys.executable, str(EXAMPLE), str(output)], cwd=tmp_path,
                         capture_output=True, text=True, timeout=120, check=True)
    lines = run.stdout.splitlines()
    assert lines[1].split() == ["f", "(Hz)", "ASD", "(V/rtHz)", "truth", "L", "K"]
    rows = [line.split() for line in lines[2:8]]
    for row in rows:
        asd, truth = float(row[1]), float(row[2])
        assert 0.5 < asd / truth < 2, row
    assert lines[8].startswith("sinusoid: 0.05")
    assert output.read_bytes()[:4] == b"\x89PNG"
    assert run.stderr == ""


LIVE = EXAMPLE.parent / "live_acquisition.py"


def test_live_example_ends_with_the_spectrum_of_the_recording(tmp_path):
    run = subprocess.run([sys.executable, str(LIVE), "--check"], cwd=tmp_path,
                         capture_output=True, text=True, timeout=120, check=True)
    lines = run.stdout.splitlines()
    assert lines[0].startswith("planned: 120000 samples of 2 channels")
    progress = [line for line in lines if " frequencies estimated;" in line]
    estimated = [int(line.split(":")[1].split()[0]) for line in progress]
    assert len(progress) >= 3 and estimated == sorted(estimated)
    assert progress[-1].startswith(" 1200.0 s:")
    assert float(progress[-1].split("witness")[1]) > 0.9   # the witness sees the disturbance
    words = lines[-3].split()
    amplitude, frequency = words[-5], words[-2]
    assert abs(float(amplitude) / 300 - 1) < 0.05 and abs(float(frequency) - 7.5) < 0.05
    assert float(lines[-1].rsplit(":", 1)[1]) <= 1e-13
    assert run.stderr == ""
