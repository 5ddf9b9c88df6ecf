"""Dominators: speed against Boost Graph's Lengauer-Tarjan with and without the building of its graph, peak memory,
and growth on a long list."""

import filecmp
from functools import partial

NODES = 5_000_000
EDGES = 3 * NODES
BYTES_PER_NODE_AND_EDGE = {"snca": (28, 8), "low_mem": (16, 4)}


def run(bench):
    tool = partial(bench.execute, bench.tool("DominatorBench"))

    def computation(algorithm, graph):
        return partial(tool, algorithm, graph, f"{algorithm}.idom")

    tool("heap", NODES + 1, "heap")
    boost, *ours = bench.interleave(*(computation(name, "heap") for name in ("boost", *BYTES_PER_NODE_AND_EDGE)), repeat=3)
    for (algorithm, (per_node, per_edge)), runs in zip(BYTES_PER_NODE_AND_EDGE.items(), ours):
        if not filecmp.cmp(bench.scratch / "boost.idom", bench.scratch / f"{algorithm}.idom", shallow=False):
            raise RuntimeError(f"{algorithm} and Boost disagree")
        bench.report(f"dominators, {algorithm}: speed / Boost's", boost.figure("seconds") / runs.figure("seconds"),
                     at_least=3 if algorithm == "snca" else None,
                     note=f"{runs.figure('seconds'):.1f} s against {boost.figure('seconds'):.1f} s")
        bench.report(f"dominators, {algorithm}: speed / Boost's algorithm alone",
                     boost.figure("algorithm_seconds") / runs.figure("seconds"),
                     note=f"Boost's graph is built in {boost.figure('seconds') - boost.figure('algorithm_seconds'):.1f} s")
        bench.report(f"dominators, {algorithm}: peak memory / ({per_node} a node + {per_edge} an edge)",
                     runs.figure("bytes") / (per_node * NODES + per_edge * EDGES), at_most=1.1,
                     note=f"{runs.figure('bytes') / NODES:.0f} bytes a node; Boost {boost.figure('bytes') / NODES:.0f}")

    # An entry of the list and its value are two nodes; the root, the array and node 0 make three more.
    tool("list", 2 * 200_000 + 3, "short")
    tool("list", 2 * 2_000_000 + 3, "long")
    for algorithm in BYTES_PER_NODE_AND_EDGE:
        short, long = bench.interleave(computation(algorithm, "short"), computation(algorithm, "long"))
        bench.report(f"dominators, {algorithm}: time for a list of 2,000,000 / of 200,000",
                     long.figure("seconds") / short.figure("seconds"), at_most=13,
                     note=f"{long.figure('seconds'):.2f} s against {short.figure('seconds'):.3f} s")
