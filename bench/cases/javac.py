"""The cost of recording a real program: javac on generated source files, bare and under each recording."""

FILES = 400
# Recording every allocation's stack is slow enough that the recordings run on a smaller set of files.
RECORDED_FILES = 100
RECORDINGS = ("sampling", "monitors", "exceptions=on", "sampling,monitors,exceptions=on", "alloceach=10",
              # What a user can choose instead: the large objects alone, or the default size limit with fewer stacks.
              "alloceach=0", "allocsizelimit=4096", "alloceach=100")
METHODS = 3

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


def run(bench):
    sources = list(write_sources(bench.scratch / "all"))
    fewer_sources = list(write_sources(bench.scratch / "fewer", RECORDED_FILES))

    def javac(*options, sources=sources):
        return lambda: bench.execute(bench.jdk / "bin/javac", *options, "-d", "classes", *sources)

    bare, empty, sampled = bench.interleave(
        javac(), javac(f"-J-agentpath:{bench.library('EmptyAgent')}"), javac("-J" + bench.agent("sampling")))
    bench.report("javac, sampled: time / bare", sampled.seconds / bare.seconds, at_most=1.05,
                 note=f"{FILES} files; bare {bare.seconds:.1f} s; an empty agent {empty.seconds / bare.seconds:.2f}")

    bare, *recorded = bench.interleave(javac(sources=fewer_sources),
                                       *(javac("-J" + bench.agent(options), sources=fewer_sources)
                                         for options in RECORDINGS), repeat=3)
    for options, runs in zip(RECORDINGS, recorded):
        bench.report(f"javac, {options}: time / bare", runs.seconds / bare.seconds,
                     note=f"{RECORDED_FILES} files; {runs.seconds:.1f} s against {bare.seconds:.1f} s; "
                          f"peak memory {runs.peak_mib / bare.peak_mib:.2f} times")
