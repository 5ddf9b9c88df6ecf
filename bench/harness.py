"""Runs the cases in cases/ and prints their figures as one table. Started by scripts/bench."""

import importlib
import os
import statistics
import subprocess
import sys
import tempfile
import time
import traceback
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"


@dataclass
class Run:
    """One finished process."""

    seconds: float
    peak_mib: float
    output: str

    def figure(self, name):
        """The number that the process printed on a line "<name> <number>"."""
        for line in self.output.splitlines():
            if line.startswith(name + " "):
                return float(line[len(name):])
        raise LookupError(f"no figure '{name}' in:\n{self.output}")


class Runs(list):
    """The repetitions of one measurement, with the medians of what a Run has."""

    @property
    def seconds(self):
        return statistics.median(run.seconds for run in self)

    @property
    def peak_mib(self):
        return statistics.median(run.peak_mib for run in self)

    def figure(self, name):
        return statistics.median(run.figure(name) for run in self)


class Pairs:
    """The rounds of one measurement, each run right after a bare run of its own. Dividing by the run beside it, rather
    than by a median of bare runs taken minutes apart, keeps a change in the machine's load out of the ratio."""

    def __init__(self):
        self.bare = Runs()
        self.measured = Runs()

    def median(self, combine):
        """The median over the rounds of combine(bare run, measured run)."""
        return statistics.median(combine(bare, measured) for bare, measured in zip(self.bare, self.measured))

    def ratio(self):
        """The median of the rounds' time with the measurement / bare time."""
        return self.median(lambda bare, measured: measured.seconds / bare.seconds)

    def peak_ratio(self):
        return self.median(lambda bare, measured: measured.peak_mib / bare.peak_mib)

    def peak_difference_mib(self):
        return self.median(lambda bare, measured: measured.peak_mib - bare.peak_mib)


class Bench:
    """What a case works with. `scratch` is its own directory: home, working directory and place for snapshots."""

    def __init__(self, jdk, scratch, rows):
        self.jdk = jdk
        self.scratch = scratch
        self._rows = rows

    def agent(self, options=""):
        """The JVM option that loads the shipped library."""
        return self._agent_option(BUILD / "64", options)

    def test_agent(self, options=""):
        """The same for the test library; pass ZFX_TEST_ENABLE to java() with it."""
        return self._agent_option(BUILD / "test/64", options)

    def _agent_option(self, directory, options):
        return f"-agentpath:{directory}/libmirevantor.so=tmpdir={self.scratch}" + (f",{options}" if options else "")

    def baseline_agent(self, options=""):
        """The same for the shipped library of the checkout in $MIREVANTOR_BENCH_BASELINE, built beside this one, or
        None without it: a case that has one reports its figure against that build's too."""
        baseline = os.environ.get("MIREVANTOR_BENCH_BASELINE")
        return self._agent_option(Path(baseline) / "build/64", options) if baseline else None

    def baseline_test_agent(self, options=""):
        """The same for the baseline's test library."""
        baseline = os.environ.get("MIREVANTOR_BENCH_BASELINE")
        return self._agent_option(Path(baseline) / "build/test/64", options) if baseline else None

    def library(self, name):
        return BUILD / f"64/bench/lib{name}.so"

    def tool(self, name):
        return BUILD / f"64/bench/{name}"

    def java(self, *arguments, class_path=(), **environment):
        """Runs a JVM with the benchmarks' and the tests' programs, the Java half and the libraries on its paths."""
        jars = [BUILD / "64/bench/programs.jar", BUILD / "64/tests/programs.jar", BUILD / "mirevantor.jar", *class_path]
        return self.execute(self.jdk / "bin/java", "-cp", ":".join(map(str, jars)),
                            f"-Djava.library.path={BUILD}/64:{BUILD}/64/bench", *arguments, **environment)

    def execute(self, *command, **environment):
        """Runs a command, which must succeed, and returns its Run."""
        environment = {**os.environ, "QUORVEX_HOME": str(self.scratch), **environment}
        start = time.perf_counter()
        with subprocess.Popen([str(part) for part in command], cwd=self.scratch, env=environment, text=True,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT) as process:
            output = process.stdout.read()
            _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        if status != 0:
            raise RuntimeError(f"{command} failed:\n{output}")
        return Run(seconds, usage.ru_maxrss / 1024, output)

    def interleave(self, *measurements, repeat=5):
        """Calls the functions in turn, `repeat` times over. Each returns a Run; the result is one Runs for each."""
        results = [Runs() for _ in measurements]
        for _ in range(repeat):
            for runs, measure in zip(results, measurements):
                runs.append(measure())
        return results

    def pairs(self, bare, *measurements, repeat=5):
        """Runs each measurement right after a bare run, round after round. Returns one Pairs for each measurement."""
        results = [Pairs() for _ in measurements]
        for _ in range(repeat):
            for pairs, measure in zip(results, measurements):
                pairs.bare.append(bare())
                pairs.measured.append(measure())
        return results

    def report(self, name, value, at_most=None, at_least=None, note=""):
        """Adds a row to the table. Without a limit the figure is only for information."""
        target, missed = "", False
        if at_most is not None:
            target, missed = f"<= {at_most:g}", value > at_most
        if at_least is not None:
            target, missed = f">= {at_least:g}", value < at_least
        self._rows.append((name, f"{value:.2f}", target, "MISSED" if missed else "", note))


def print_table(rows):
    rows = [("Figure", "Measured", "Target", "", "Note"), *rows]
    widths = [max(map(len, column)) for column in zip(*rows)]
    for row in rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())


def main(jdk, *cases):
    """Runs every case, also after one has failed; the failure takes a row of its own and fails the command."""
    rows, failed = [], False
    for case in cases or sorted(path.stem for path in (ROOT / "bench/cases").glob("*.py")):
        print(f"Running {case}, {load()} ...", file=sys.stderr)
        start = time.monotonic()
        with tempfile.TemporaryDirectory(prefix="mirevantor-bench-") as scratch:
            try:
                importlib.import_module(f"cases.{case}").run(Bench(Path(jdk), Path(scratch), rows))
            except Exception as error:  # pylint: disable=broad-exception-caught
                traceback.print_exc()
                failed = True
                rows.append((f"{case}: the rest of the case", "", "", "FAILED", first_line(error)))
        print(f"... {case} took {(time.monotonic() - start) / 60:.1f} min, {load()}", file=sys.stderr)
    print_table(rows)
    return 1 if failed else 0


def load():
    """What else the machine was doing, which the figures cannot show."""
    return f"load average {os.getloadavg()[0]:.0f} on {os.cpu_count()} processors"


def first_line(error):
    lines = str(error).strip().splitlines()
    text = f"{type(error).__name__}: {lines[0] if lines else ''}"
    return text if len(text) <= 100 else text[:97] + "..."


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
