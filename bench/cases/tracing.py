"""What instrumentation adds to a call in each CPU mode. The floor is two JNI calls that each read the clock."""


def run(bench):
    def alone(mode, threads=1):
        return lambda: bench.java("traced.CallCost", mode, threads)

    def instrumented(mode, threads=1, *rest):
        return lambda: bench.java(bench.test_agent(), "traced.CallCost", mode, threads, *rest,
                                  ZFX_TEST_ENABLE="tracing")

    plain, *others = (runs.figure("call") for runs in bench.interleave(
        alone("plain"), alone("floor"), instrumented("tracing"), instrumented("counting"),
        instrumented("counting", 1, "joined"), instrumented("plain")))
    floor, traced, counted, joined, idle = (time - plain for time in others)
    bench.report("Traced call / floor", traced / floor, at_most=2, note=f"{traced:.0f} ns, floor {floor:.0f} ns")
    bench.report("Counted call / floor", counted / floor, at_most=0.1, note=f"{counted:.1f} ns")
    # Thread.join locks the thread object, and the identity hash of a locked object is a call into the JVM.
    bench.report("Counted call / floor, on a thread being joined", joined / floor, at_most=0.1, note=f"{joined:.1f} ns")
    bench.report("Instrumented call, no mode / floor", idle / floor, at_most=0.02,
                 note=f"{idle:.1f} ns on a call of {plain:.1f} ns")

    floor, traced = (runs.figure("elapsed") for runs in bench.interleave(
        alone("floor", 8), instrumented("tracing", 8), repeat=3))
    bench.report("Traced call / floor, eight threads", traced / floor, note=f"{traced:.0f} ns, floor {floor:.0f} ns")

    if baseline := bench.baseline_test_agent():
        def before(mode):
            return lambda: bench.java(baseline, "traced.CallCost", mode, 1, ZFX_TEST_ENABLE="tracing")

        plain, traced, old_traced, idle, old_idle = (runs.figure("call") for runs in bench.interleave(
            alone("plain"), instrumented("tracing"), before("tracing"), instrumented("plain"), before("plain"),
            repeat=7))
        bench.report("Traced call: time / baseline's", traced / old_traced,
                     note=f"{traced:.0f} ns, baseline {old_traced:.0f} ns")
        bench.report("Instrumented call, no mode: time / baseline's", idle / old_idle,
                     note=f"{idle:.1f} ns, baseline {old_idle:.1f} ns, plain {plain:.1f} ns")
