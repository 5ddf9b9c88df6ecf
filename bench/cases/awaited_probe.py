"""What a probe whose class no loader that the agent may ask has costs the classes that loaders define meanwhile: the
agent looks at the name of each, at its ClassPrepare event, for a class of the probe's name."""

MANY = 20000


def run(bench):
    def classes(*mode):
        return lambda: bench.java(bench.agent(), "weaving.ManyClasses", str(MANY), "probe", *mode)

    probed, awaiting = (runs.figure("class") for runs in bench.interleave(classes(), classes("awaiting"), repeat=5))
    bench.report(f"{MANY} probed classes defined while a probe's class is awaited: time per class / without",
                 awaiting / probed, at_most=1.05, note=f"{awaiting:.1f} us per class; without {probed:.1f} us")
