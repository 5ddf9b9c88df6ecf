"""How instrumenting a method for tracing and allocations grows with its size."""

from functools import partial


def run(bench):
    tool = partial(bench.execute, bench.tool("ClassFileBench"), "instrument")
    small, large = (runs.figure("seconds") for runs in bench.interleave(partial(tool, 100), partial(tool, 1000), repeat=3))
    bench.report("instrumenting: time for a method of 12,000 bytes / of 1,200", large / small, at_most=20,
                 note=f"{large * 1e3:.3f} ms against {small * 1e3:.3f} ms; quadratic would be 100")
