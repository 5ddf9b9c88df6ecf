"""That a woven call to an empty callback costs nothing once it is compiled."""

NOISE = 1.05


def run(bench):
    def calls(probe):
        return lambda: bench.java(bench.agent(), "weaving.CallCost", probe)

    plain, empty, off = (runs.figure("call") for runs in bench.interleave(calls("none"), calls("empty"), calls("off")))
    bench.report("Woven call, empty callbacks: time / unwoven", empty / plain, at_most=NOISE,
                 note=f"unwoven {plain:.2f} ns per call")
    bench.report("Woven call, probe switched off: time / unwoven", off / plain, at_most=NOISE)
