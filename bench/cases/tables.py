"""The event database costs what it holds, not what it spans or has room for."""

from functools import partial


def run(bench):
    tool = partial(bench.execute, bench.tool("Tables"))
    dense, sparse, roomy = bench.interleave(partial(tool, 1, 10_000), partial(tool, 1, 10_000_000),
                                            partial(tool, 1_000_000, 10_000))
    bench.report("tables: writing 10,000 methods over ten million ids / over 10,000",
                 sparse.figure("seconds") / dense.figure("seconds"), at_most=2)
    bench.report("tables: peak memory with room for a million telemetry points / for one",
                 roomy.peak_mib / dense.peak_mib, at_most=1.1, note=f"{roomy.peak_mib:.1f} MiB")
