"""What loading and linking probed classes in new loaders costs: the first classes of a loader come before it has
answered whether it reaches the probe."""

LOADERS, CLASSES = 30, 20


def run(bench):
    def load(*agent):
        return lambda: bench.java(*agent, "weaving.NewLoaders", str(LOADERS), str(CLASSES), "probe" if agent else "none")

    bare, probed = (runs.figure("loaders") for runs in bench.interleave(load(), load(bench.agent()), repeat=7))
    bench.report(f"{CLASSES} probed classes in each of {LOADERS} new loaders: time / bare", probed / bare,
                 note=f"{probed:.0f} ms; bare {bare:.0f} ms")
