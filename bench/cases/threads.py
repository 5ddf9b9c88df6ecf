"""That neither many short threads nor a frame with many children cost more than linear time; and the replay's price."""

# Quadratic cost would make the ratios of the first kind 4 and those of the second 10.
LINEAR = 2


def run(bench):
    def short_threads(count, *options):
        return lambda: bench.java(*options, "threads.ShortThreads", count)

    # Without the collection of thread rows the thread table keeps growing, as it does when probes refer to each thread.
    agent = bench.agent("sampling,_disable_thread_gc")
    bare, few, many, most = (runs.figure("thread") for runs in bench.interleave(
        short_threads(10_000), short_threads(2_500, agent), short_threads(10_000, agent), short_threads(40_000, agent)))
    bench.report("Short threads: each of 10,000 / each of 2,500", many / few, at_most=LINEAR)
    bench.report("Short threads: each of 40,000 / each of 10,000", most / many, at_most=LINEAR)
    bench.report("Short threads, sampled: time / bare JVM", many / bare, note=f"bare {bare:.0f} us per thread")

    (trees,) = bench.interleave(lambda: bench.execute(bench.tool("CallTrees")))
    bench.report("Wide frame: each of 50,000 children / each of 5,000", trees.figure("wide") / trees.figure("narrow"),
                 at_most=LINEAR, note=f"{trees.figure('wide'):.0f} ns per child")
    bench.report("Traced call, append and replay / two clock reads", trees.figure("call") / trees.figure("clocks"),
                 note=f"{trees.figure('call'):.0f} ns per call")
