"""What every JVM of a build pays: a Hello program with the agent and no option, and under sampling with the snapshot
at exit; and what a program's first registration of a probe of its own costs."""


def run(bench):
    def hello(*options):
        return lambda: bench.java(*options, "smoke.Hello")

    def registration(agent):
        return lambda: bench.java(agent, "weaving.Registration")

    empty, plain, sampled = bench.pairs(hello(), hello(f"-agentpath:{bench.library('EmptyAgent')}"),
                                        hello(bench.agent()), hello(bench.agent("sampling")), repeat=31)

    bench.report("Hello, agent without options: time / bare JVM", plain.ratio(),
                 note=f"bare {plain.bare.seconds * 1000:.0f} ms")
    bench.report("Hello, sampled: time / bare JVM", sampled.ratio(), at_most=2.5,
                 note=f"bare {sampled.bare.seconds * 1000:.0f} ms; an empty agent {empty.ratio():.2f}")
    bench.report("Hello, sampled: MiB over bare JVM", sampled.peak_difference_mib(), at_most=25,
                 note=f"an empty agent {empty.peak_difference_mib():.1f}")

    if baseline := bench.baseline_agent():
        now, before = bench.interleave(hello(bench.agent()), hello(baseline), repeat=31)
        bench.report("Hello, agent without options: time / baseline's", now.seconds / before.seconds, at_most=1.02,
                     note=f"{now.seconds * 1000:.0f} ms, baseline {before.seconds * 1000:.0f} ms")
        now, before = (runs.seconds for runs in bench.interleave(hello(bench.agent("sampling")),
                                                                 hello(bench.baseline_agent("sampling")), repeat=31))
        bench.report("Hello, sampled: time / baseline's", now / before,
                     note=f"{now * 1000:.0f} ms, baseline {before * 1000:.0f} ms")
        now, before = bench.interleave(registration(bench.agent()), registration(baseline), repeat=15)
        bench.report("First registration of a probe: ms", now.figure("registration"),
                     note=f"baseline {before.figure('registration'):.1f} ms")
        bench.report("First registration of a probe: JVM's time / baseline's", now.seconds / before.seconds,
                     note=f"{now.seconds * 1000:.0f} ms, baseline {before.seconds * 1000:.0f} ms")
        bench.report("First registration of a probe: MiB over baseline's", now.peak_mib - before.peak_mib)
    else:
        registered = bench.interleave(registration(bench.agent()), repeat=15)[0]
        bench.report("First registration of a probe: ms", registered.figure("registration"))
