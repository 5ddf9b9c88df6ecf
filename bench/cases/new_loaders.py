"""What loading and linking probed classes in new loaders costs: the first classes of a loader come before it has
answered whether it reaches the probe."""

LOADERS, CLASSES = 30, 20
# When the class-load hook asked each loader itself, before it had to stop, this case took 1.25 times the bare run.
ASKED_IN_THE_HOOK = 1.25


def run(bench):
    def load(*agent):
        return lambda: bench.java(*agent, "weaving.NewLoaders", str(LOADERS), str(CLASSES), "probe" if agent else "none")

    measured = [load(), load(bench.agent())]
    if baseline := bench.baseline_agent():
        measured.append(load(baseline))
    bare, probed, *before = (runs.figure("loaders") for runs in bench.interleave(*measured, repeat=7))
    bench.report(f"{CLASSES} probed classes in each of {LOADERS} new loaders: time / bare", probed / bare,
                 at_most=round(1.1 * ASKED_IN_THE_HOOK, 2),
                 note=f"{probed:.0f} ms; bare {bare:.0f} ms; asked in the hook {ASKED_IN_THE_HOOK:g} times bare")
    if before:
        bench.report(f"{CLASSES} probed classes in each of {LOADERS} new loaders: time / baseline's",
                     probed / before[0], note=f"baseline {before[0]:.0f} ms")
