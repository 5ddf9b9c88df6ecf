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

    def short_threads(live_objects):
        return lambda: bench.java(bench.agent(), "recording.ThreadEndCost", live_objects)

    few, many = (runs.figure("thread") for runs in bench.interleave(short_threads(1_000), short_threads(1_000_000)))
    bench.report("Short thread beside 1,000,000 recorded objects / beside 1,000", many / few, at_most=2,
                 note=f"{few:.0f} us per thread")
