"""A memory snapshot of randomly linked objects, against the JVMTI walks that it cannot do without."""

OBJECTS = 3_000_000
FIXED_BUFFERS_MIB = 14  # the write batch, the writer's buffer and the mapped windows


def run(bench):
    def dump(how, *options, objects=OBJECTS):
        # A heap of fixed size, touched in advance, keeps the collector's whims out of the memory figure.
        return bench.java("-Xms256m", "-Xmx256m", "-XX:+AlwaysPreTouch", *options, "snapshots.LinkedHeap", how, objects)

    yardstick = f"-agentpath:{bench.library('HeapWalks')}"
    agent, walks, hotspot, idle_agent, idle_walks = bench.interleave(
        lambda: dump("agent", bench.agent()),
        lambda: dump("walks", yardstick),
        lambda: dump("hotspot"),
        lambda: dump("agent", bench.agent(), objects=1),
        lambda: dump("walks", yardstick, objects=1),
        repeat=3)

    seconds = agent.figure("seconds")
    bench.report("heap dump / bare JVMTI walks", seconds / walks.figure("seconds"), at_most=1.3,
                 note=f"{seconds:.1f} s for {OBJECTS:,} objects")
    bench.report("heap dump / HotSpot's own", seconds / hotspot.figure("seconds"),
                 note=f"HotSpot takes {hotspot.figure('seconds'):.1f} s")
    extra_mib = agent.peak_mib - walks.peak_mib - (idle_agent.peak_mib - idle_walks.peak_mib)
    bench.report("heap dump, bytes per object above the tags", (extra_mib - FIXED_BUFFERS_MIB) * 2**20 / OBJECTS,
                 at_most=16, note=f"{extra_mib:.0f} MiB with the fixed buffers")
