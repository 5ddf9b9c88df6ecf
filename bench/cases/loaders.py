"""That a probed class costs the same in each live loader, however many there are."""

FEW, MANY = 2500, 10000


def run(bench):
    def loaders(count, *agent):
        return lambda: bench.java(*agent, "weaving.ManyLoaders", str(count), "probe" if agent else "none")

    measured = [loaders(MANY), loaders(FEW, bench.agent()), loaders(MANY, bench.agent())]
    if baseline := bench.baseline_agent():
        measured.append(loaders(MANY, baseline))
    bare, few, many, *before = (runs.figure("loader") for runs in bench.interleave(*measured, repeat=3))
    bench.report(f"Probed class in each of {MANY} loaders: time per loader / in {FEW}", many / few, at_most=1.5,
                 note=f"{many:.0f} us per loader; bare {bare:.0f} us")
    if before:
        bench.report(f"Probed class in each of {MANY} loaders: time per loader / baseline's", many / before[0],
                     note=f"baseline {before[0]:.0f} us per loader")

    # The whole process, its exit included, which nothing of the agent's may hold up.
    one = [lambda: bench.java("weaving.ManyLoaders", "1", "none"), lambda: bench.java(bench.agent(), "weaving.ManyLoaders", "1", "probe")]
    if baseline:
        one.append(lambda: bench.java(baseline, "weaving.ManyLoaders", "1", "probe"))
    bare, probed, *before = (runs.seconds for runs in bench.interleave(*one, repeat=9))
    bench.report("A probed class in one new loader, whole process: time / bare", probed / bare,
                 note=f"{probed * 1000:.0f} ms; bare {bare * 1000:.0f} ms" +
                 (f"; baseline {before[0] * 1000:.0f} ms" if before else ""))
