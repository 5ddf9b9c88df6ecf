"""The cost of sampling a real program: javac on a few hundred generated source files."""

FILES = 400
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


def write_sources(directory):
    for n in range(FILES):
        methods = "".join(METHOD.format(m=m, previous=(n - 1) % FILES) for m in range(METHODS))
        path = directory / f"Unit{n}.java"
        path.write_text(UNIT.format(n=n, methods=methods))
        yield path.name


def run(bench):
    sources = list(write_sources(bench.scratch))

    def javac(*options):
        return lambda: bench.execute(bench.jdk / "bin/javac", *options, "-d", "classes", *sources)

    bare, empty, sampled = bench.interleave(
        javac(), javac(f"-J-agentpath:{bench.library('EmptyAgent')}"), javac("-J" + bench.agent("sampling")))
    bench.report("javac, sampled: time / bare", sampled.seconds / bare.seconds, at_most=1.05,
                 note=f"{FILES} files; bare {bare.seconds:.1f} s; an empty agent {empty.seconds / bare.seconds:.2f}")
