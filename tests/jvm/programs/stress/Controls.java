package stress;

import static com.quorvex.runtime.Callback.*;
import static stress.Support.*;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.Semaphore;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Two threads that each pull every lever of the agent, round after round and in random order. Refusals are normal: the
 * other thread may have been first, and the shipped library lacks some modes.
 */
public final class Controls {
  private static final int CONTROLLERS = 2;
  private static final String[] PROBE = {"stress.GuestProbe"};
  private static final int[] NONE = {};

  private static final AtomicInteger ourCaptures = new AtomicInteger();
  private static final Semaphore ourRounds = new Semaphore(0);

  public static void start() throws ReflectiveOperationException {
    check(GuestProbe.TABLE != 0, "no table");
    Support.start("controller", forEver(Controls::round));
    startVirtual("controller", forEver(Controls::round));
  }

  /** True once for every round of each controller. */
  public static boolean hasFinishedRound() {
    return ourRounds.tryAcquire(CONTROLLERS);
  }

  public static void exit() {
    Support.start("exit", () -> System.exit(3));
  }

  private static void round() throws Exception {
    List<Step> steps = new ArrayList<>();
    addRecordingSteps(steps);
    addProbeSteps(steps);
    steps.add(() -> storeTelemetryRecord(NONE, new int[12], NONE, NONE));
    steps.add(() -> getFrozenThreadsImpl(0));
    steps.add(() -> advanceGeneration("next"));
    steps.add(() -> forceGarbageCollectionJVMTI());
    steps.add(() -> capture(0));
    steps.add(() -> capture(1));

    Collections.shuffle(steps);
    for (Step step : steps) {
      step.run();
      Thread.sleep(2);
    }
    ourRounds.release();
  }

  private static void addRecordingSteps(List<Step> steps) {
    for (long mode : new long[] {0x4, 0xc, 0x1004}) {
      steps.add(() -> {
        stopCpuProfiling(true);
        startCpuProfiling(mode, "sampling_period_ms=2\nadaptive_min_method_invocation_count=100");
      });
    }
    for (long mode : new long[] {0x2, 0x2002, 0x4002}) {
      steps.add(() -> {
        stopAllocationRecording();
        startAllocationRecording(3, 4096, mode);
      });
    }
    steps.addAll(List.of(() -> stopCpuProfiling(true), () -> clearCpuData()));
    steps.addAll(List.of(() -> stopAllocationRecording(), () -> clearAllocationData()));
    steps.addAll(List.of(() -> startMonitorProfiling(), () -> stopMonitorProfiling(), () -> clearMonitorData()));
    steps.addAll(List.of(() -> enableExceptionTelemetry(), () -> disableExceptionTelemetry(), () -> clearExceptions()));
    steps.addAll(List.of(() -> enableStackTelemetry(), () -> disableStackTelemetry()));
  }

  private static void addProbeSteps(List<Step> steps) {
    steps.add(() -> registerProbesByBytecode(new byte[][] {classFile("GuestProbe"), null}, false, false));
    steps.add(() -> unregisterProbes(PROBE));
    steps.add(() -> clearEventTables("Visits"));
    for (int mode : new int[] {0, 1, 2}) {
      steps.add(() -> setProbeActivityModes(PROBE, new int[] {mode}));
    }
  }

  /** The end of the JVM may cut a capture short, so a file gets its proper name only once it is whole. */
  private static void capture(long flags) throws Exception {
    String name = "capture-" + ourCaptures.incrementAndGet();
    String error = captureSnapshot(name, 0, flags);
    check(error == null, error);
    Files.move(Path.of(name), Path.of(name + ".snapshot"));
  }
}
