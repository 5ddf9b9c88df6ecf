"""What an allocation costs in each mode, and that a thread's end does not pay for the records of other threads."""

EXACT, COUNTING = "0x2", "0x4002"


def run(bench):
    def allocate(agent, mode, record_each=0):
        return lambda: bench.java(agent, "recording.AllocationCost", mode, record_each)

    empty, passed_over, counted, recorded = (runs.figure("object") for runs in bench.interleave(
        allocate(f"-agentpath:{bench.library('EmptySampler')}", 0), allocate(bench.agent(), EXACT),
        allocate(bench.agent(), COUNTING), allocate(bench.agent(), EXACT, 1)))
    bench.report("Allocation, not recorded / empty callback", passed_over / empty, at_most=1.25,
                 note=f"empty {empty:.0f} ns per object")
    bench.report("Allocation, counted / empty callback", counted / empty)
    bench.report("Allocation, recorded / empty callback", recorded / empty)

    def short_threads(live_objects, *options):
        return lambda: bench.java(*options, bench.agent(), "recording.ThreadEndCost", live_objects)

    # A short thread leaves most of its allocation buffer unused, so the JVM collects every few dozen of them, bare too,
    # and at each collection HotSpot scans every tag. That cost is the recorded objects', not the thread's end: here a
    # small fixed buffer and a young generation that holds the whole loop keep collections out.
    uncollected = ("-Xms1g", "-Xmn600m", "-XX:TLABSize=64k", "-XX:-ResizeTLAB")
    few, many, few_collected, many_collected = (runs.figure("thread") for runs in bench.interleave(
        short_threads(1_000, *uncollected), short_threads(1_000_000, *uncollected),
        short_threads(1_000), short_threads(1_000_000)))
    bench.report("Short thread beside 1,000,000 recorded objects / beside 1,000", many / few, at_most=2,
                 note=f"{few:.0f} us per thread; no collection meanwhile")
    bench.report("Short thread and its share of collections, same ratio", many_collected / few_collected,
                 note=f"{few_collected:.0f} us per thread; HotSpot's scan of the tags at each collection")
