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
