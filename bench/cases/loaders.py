"""That a probed class costs the same in each live loader, however many there are."""

FEW, MANY = 2500, 10000


def run(bench):
    def loaders(count, *agent):
        return lambda: bench.java(*agent, "weaving.ManyLoaders", str(count), "probe" if agent else "none")

    bare, few, many = (runs.figure("loader") for runs in bench.interleave(
        loaders(MANY), loaders(FEW, bench.agent()), loaders(MANY, bench.agent()), repeat=3))
    bench.report(f"Probed class in each of {MANY} loaders: time per loader / in {FEW}", many / few, at_most=1.5,
                 note=f"{many:.0f} us per loader; bare {bare:.0f} us")
