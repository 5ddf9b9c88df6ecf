"""That a probed class costs the same however many classes its loader defined before it linked the first."""

FEW, MANY = 2000, 20000


def run(bench):
    def classes(count, *agent):
        return lambda: bench.java(*agent, "weaving.ManyClasses", str(count), "probe" if agent else "none")

    bare, few, many = (runs.figure("class") for runs in bench.interleave(
        classes(MANY), classes(FEW, bench.agent()), classes(MANY, bench.agent()), repeat=3))
    bench.report(f"{MANY} probed classes defined in one loader before any is linked: time per class / with {FEW}",
                 many / few, at_most=1.0, note=f"{many:.0f} us per class; bare {bare:.0f} us")
