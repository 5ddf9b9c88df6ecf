package recording;

import static recording.Support.*;

import com.quorvex.runtime.Callback;

/** Prints the recording bits of the status, and the answer, after each request. */
public final class Switches {
  public static void main(String[] args) {
    Callback.stopAllocationRecording();
    Callback.stopMonitorProfiling();
    for (long mode : new long[] {0, 0x6002, (1L << 32) + EXACT}) {
      print(Callback.startAllocationRecording(1, 1, mode));
    }
    print(Callback.startAllocationRecording(-1, -5, EXACT));
    print(Callback.startAllocationRecording(0, -5, SAMPLED));

    int recordEach = 10;
    for (long mode : new long[] {EXACT, SAMPLED, COUNTING}) {
      print(Callback.startAllocationRecording(recordEach++, 4096, mode));
      print(Callback.startAllocationRecording(1, 1, EXACT));
      if (mode == EXACT) {
        runOn("allocator", () -> ourSink = new byte[8 << 20]);
      }
      Callback.stopAllocationRecording();
    }
    print(
        Callback.getAllocationRecordingSettingsRecordEach() + " " + Callback.getAllocationRecordingSettingsSizeLimit());
    print((Callback.getTotalCreatedObjectSize() >> 22) * 4 + " MiB");
    Callback.retransformClassesLoadedBeforeAgentAttached(); // there are none

    print(Callback.startMonitorProfiling());
    print(Callback.startMonitorProfiling());
    Callback.stopMonitorProfiling();

    for (Runnable step : new Runnable[] {Callback::enableStackTelemetry, Callback::enableExceptionTelemetry,
             Callback::disableStackTelemetry, Callback::disableExceptionTelemetry}) {
      step.run();
      step.run();
      print("twice");
    }

    Callback.clearAllocationData();
    Callback.clearMonitorData();
    Callback.clearExceptions();
    capture("switches");
  }

  private static void print(Object answer) {
    System.out.println(Long.toHexString(Callback.getStatus() & 0x6682) + " " + answer);
  }
}
