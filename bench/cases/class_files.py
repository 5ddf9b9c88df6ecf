"""Class files: parsing and writing the runtime image against ASM, and how editing grows with a method."""

from functools import partial


def run(bench):
    tool = partial(bench.execute, bench.tool("ClassFileBench"))
    bench.java("classes.PackClasses", "packed")
    megabytes = (bench.scratch / "packed").stat().st_size / 1e6

    rewrite_with_asm = partial(bench.java, "classfile.AsmRewrite", "packed", class_path=["/usr/share/java/asm.jar"])
    ours, asm = (megabytes / runs.figure("seconds")
                 for runs in bench.interleave(partial(tool, "rewrite", "packed"), rewrite_with_asm, repeat=3))
    bench.report("class files, parsing and writing: speed / warm ASM's", ours / asm, at_least=1,
                 note=f"{ours:.0f} MB/s against {asm:.0f} MB/s")

    small, large = (runs.figure("seconds")
                    for runs in bench.interleave(partial(tool, "edit", 500), partial(tool, "edit", 5000), repeat=3))
    bench.report("class files, editing: time for 5,000 returns / for 500", large / small, at_most=20,
                 note=f"{large * 1e3:.2f} ms against {small * 1e3:.2f} ms; quadratic would be 100")
