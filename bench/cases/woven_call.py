"""That a woven call to an empty callback costs nothing once it is compiled."""

NOISE = 1.05


def run(bench):
    def calls(probe, agent=bench.agent()):
        return lambda: bench.java(agent, "weaving.CallCost", probe)

    plain, empty, off = (runs.figure("call") for runs in bench.interleave(calls("none"), calls("empty"), calls("off")))
    bench.report("Woven call, empty callbacks: time / unwoven", empty / plain, at_most=NOISE,
                 note=f"unwoven {plain:.2f} ns per call")
    bench.report("Woven call, probe switched off: time / unwoven", off / plain, at_most=NOISE)

    if baseline := bench.baseline_agent():
        plain, empty, before = (runs.figure("call") for runs in bench.interleave(
            calls("none"), calls("empty"), calls("empty", baseline), repeat=7))
        bench.report("Woven call, empty callbacks: extra time / baseline's", max(empty - plain, 0) / max(before - plain, 0.01),
                     note=f"{empty:.2f} ns, baseline {before:.2f} ns, unwoven {plain:.2f} ns")
