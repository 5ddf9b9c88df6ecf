"""The cost of recording a real program: javac on generated source files, bare and under each recording, and on the
sources of a JDK module, which throw and allocate as real code does."""

import re
import statistics
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

FILES = 400
# Recording every allocation's stack is slow enough that the recordings run on a smaller set of files. Exceptions, and
# allocations at other rates, are measured on the real sources, which throw and allocate as programs do.
RECORDED_FILES = 100
RECORDINGS = ("sampling", "monitors", "alloceach=10",
              # What a user can choose instead: the large objects alone, or the default size limit with fewer stacks.
              "alloceach=0", "allocsizelimit=4096")
METHODS = 3
# The snapshot at exit of this recording holds the heap, after a collection; its log says how long it took.
EXIT_SNAPSHOT_RECORDING = "alloceach=10"
LOG_LINE = re.compile(r"^\S*\* (\d+\.\d+): (?:\[m: [^]]*\] )?(.*)")

# Generic streams and lambdas, because inference is where javac spends its time and where its stacks are deep.
METHOD = """
  public Map<String, List<T>> group{m}(Collection<? extends T> items, Unit{previous}<T> other) {{
    for (int i = 0; i < {m}; i++) {{
      try {{
        other.group{m}(List.of(), null).forEach((key, value) -> names.merge(key + {m}, value.size(), Integer::sum));
      }} catch (IllegalStateException | NullPointerException e) {{
        names.remove(e.getMessage() + i);
      }}
    }}
    return items.stream().filter(Objects::nonNull).map(item -> (T) item).sorted(Comparator.naturalOrder())
        .collect(Collectors.groupingBy(item -> item.toString().substring({m}), TreeMap::new, Collectors.toList()));
  }}
"""

UNIT = """import java.util.*;
import java.util.stream.*;

public class Unit{n}<T extends Comparable<T>> {{
  private final Map<String, Integer> names = new HashMap<>();
{methods}}}
"""


def write_sources(directory, files=FILES):
    directory.mkdir(exist_ok=True)
    for n in range(files):
        methods = "".join(METHOD.format(m=m, previous=(n - 1) % files) for m in range(METHODS))
        path = directory / f"Unit{n}.java"
        path.write_text(UNIT.format(n=n, methods=methods))
        yield path


# A large module that needs only java.base; without the JDK's sources, the agent's own Java half.
MODULE = "java.xml"
REAL_RECORDINGS = ("exceptions=on", "sampling,monitors,exceptions=on", "alloceach=10", "alloceach=100")


def real_sources(bench):
    """The javac options and files of a real compile, and what it compiles."""
    archive = bench.jdk / "lib/src.zip"
    if archive.is_file():
        directory = bench.scratch / "module"
        with zipfile.ZipFile(archive) as sources:
            names = [name for name in sources.namelist()
                     if name.startswith(MODULE + "/") and name.endswith(".java") and not name.endswith("/module-info.java")]
            sources.extractall(directory, names)
        if names:
            return ["--patch-module", f"{MODULE}={directory / MODULE}"], [directory / name for name in names], \
                f"{MODULE}'s {len(names):,} files"
    half = sorted((ROOT / "java/com").rglob("*.java"))
    return ["--release", "8", "-sourcepath", ROOT / "java/stubs", "-implicit:none"], half, \
        f"the Java half's {len(half)} files"


def report(bench, what, options, pairs):
    """A row that names the input and the options."""
    bench.report(f"javac on {what}, {options}: time / bare", pairs.ratio(),
                 note=f"{pairs.measured.seconds:.1f} s against {pairs.bare.seconds:.1f} s; "
                      f"peak memory {pairs.peak_ratio():.2f} times")


def run_real(bench):
    javac_options, files, what = real_sources(bench)

    def javac(*agent):
        return lambda: bench.execute(bench.jdk / "bin/javac", *agent, "-nowarn", "-XDsuppressNotes", *javac_options,
                                     "-d", "real-classes", *files)

    recorded = bench.pairs(javac(), *(javac("-J" + bench.agent(recording)) for recording in REAL_RECORDINGS), repeat=3)
    for recording, pairs in zip(REAL_RECORDINGS, recorded):
        report(bench, what, recording, pairs)


def exit_snapshot(log):
    """The seconds that the last capture in a log took, by the uptimes of its lines, and the objects of its heap."""
    starts, ends, objects = [], [], []
    for line in log.read_text(errors="replace").splitlines():
        if match := LOG_LINE.search(line):
            uptime, text = float(match[1]), match[2]
            if text.startswith("WSN: starting /"):
                starts.append(uptime)
            elif text == "WSN: done":
                ends.append(uptime)
            elif text.startswith("WSN: tagCount="):
                objects.append(int(text.partition("=")[2]))
    return ends[-1] - starts[-1], objects[-1]


def run(bench):
    run_real(bench)
    sources = list(write_sources(bench.scratch / "all"))
    fewer_sources = list(write_sources(bench.scratch / "fewer", RECORDED_FILES))

    def javac(*options, sources=sources):
        return lambda: bench.execute(bench.jdk / "bin/javac", *options, "-d", "classes", *sources)

    empty, sampled = bench.pairs(javac(), javac(f"-J-agentpath:{bench.library('EmptyAgent')}"),
                                 javac("-J" + bench.agent("sampling")))
    bench.report(f"javac on {FILES} generated files, sampling: time / bare", sampled.ratio(), at_most=1.05,
                 note=f"bare {sampled.bare.seconds:.1f} s; an empty agent {empty.ratio():.2f}")

    logs = bench.scratch / "exit-logs"

    def recorded_javac(options):
        log = f",logdir={logs}" if options == EXIT_SNAPSHOT_RECORDING else ""
        return javac("-J" + bench.agent(options + log), sources=fewer_sources)

    recorded = bench.pairs(javac(sources=fewer_sources), *map(recorded_javac, RECORDINGS), repeat=3)
    for options, pairs in zip(RECORDINGS, recorded):
        report(bench, f"{RECORDED_FILES} generated files", options, pairs)

    seconds, objects = zip(*map(exit_snapshot, logs.glob("*.log")))
    bench.report(f"javac on {RECORDED_FILES} generated files, {EXIT_SNAPSHOT_RECORDING}: snapshot at exit, seconds",
                 statistics.median(seconds), note=f"{statistics.median(objects):,.0f} objects in it")
