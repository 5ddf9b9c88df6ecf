"""The pause of a memory snapshot, against one JVMTI walk from the roots that tags every object it meets.

A dump must name every object and follow every reference, so it cannot do with less. JDK 21 and later find a tag by the
object's identity hash, which makes each of its walks over the heap cost several times what it does on JDK 17."""

import re

OBJECTS = 3_000_000


def feature_release(jdk):
    """The JDK's major version, from its release file."""
    text = (jdk / "release").read_text()
    return int(re.search(r'JAVA_VERSION="(?:1\.)?(\d+)', text).group(1))


def run(bench):
    def dump(how, *options):
        return bench.java("-Xms256m", "-Xmx256m", "-XX:+AlwaysPreTouch", *options, "snapshots.LinkedHeap", how, OBJECTS)

    yardstick = f"-agentpath:{bench.library('TaggingWalk')}"
    agent, tagging = bench.interleave(lambda: dump("agent", bench.agent()), lambda: dump("tagging", yardstick),
                                      repeat=3)

    release = feature_release(bench.jdk)
    seconds = agent.figure("seconds")
    bench.report(f"heap dump / one tagging walk, JDK {release}", seconds / tagging.figure("seconds"),
                 at_most=1.5 if release < 21 else 2,
                 note=f"{seconds:.1f} s for {OBJECTS:,} objects, the walk {tagging.figure('seconds'):.1f} s")
