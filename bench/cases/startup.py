"""What every JVM of a build pays: a Hello program under sampling, the snapshot at exit included."""


def run(bench):
    def hello(*options):
        return lambda: bench.java(*options, "smoke.Hello")

    empty, sampled = bench.pairs(hello(), hello(f"-agentpath:{bench.library('EmptyAgent')}"),
                                 hello(bench.agent("sampling")), repeat=31)

    bench.report("Hello, sampled: time / bare JVM", sampled.ratio(), at_most=2.5,
                 note=f"bare {sampled.bare.seconds * 1000:.0f} ms; an empty agent {empty.ratio():.2f}")
    bench.report("Hello, sampled: MiB over bare JVM", sampled.peak_difference_mib(), at_most=25,
                 note=f"an empty agent {empty.peak_difference_mib():.1f}")

    if baseline := bench.baseline_agent("sampling"):
        now, before = (runs.seconds for runs in bench.interleave(hello(bench.agent("sampling")), hello(baseline),
                                                                 repeat=31))
        bench.report("Hello, sampled: time / baseline's", now / before,
                     note=f"{now * 1000:.0f} ms, baseline {before * 1000:.0f} ms")
