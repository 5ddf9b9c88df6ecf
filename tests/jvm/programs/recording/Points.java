package recording;

import static recording.Support.*;

import com.quorvex.runtime.Callback;

/** Stores three telemetry points, and prints what became of the bad ones. */
public final class Points {
  private static final int[] NONE = {};
  private static final int[] VALUES = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1};

  public static void main(String[] args) {
    awaitState(start("sleeper", () -> sleep(Long.MAX_VALUE)), Thread.State.TIMED_WAITING);
    sleep(100);

    Callback.storeTelemetryRecord(NONE, VALUES, new int[] {0, 7}, new int[] {1, 2});
    Callback.enableStackTelemetry();
    Callback.storeTelemetryRecord(NONE, VALUES, new int[] {5, 7}, new int[] {-1, -2});
    Callback.disableStackTelemetry();
    Callback.storeTelemetryRecord(new int[] {-3, 0}, VALUES, NONE, NONE);

    int[] constants = {0, 99};
    int[][][] badArguments = {{null, VALUES, NONE, NONE}, {constants, null, NONE, NONE},
        {constants, VALUES, null, NONE}, {constants, VALUES, NONE, null}, {constants, new int[11], NONE, NONE},
        {constants, new int[13], NONE, NONE}, {constants, VALUES, new int[1], NONE}};
    for (int[][] bad : badArguments) {
      try {
        Callback.storeTelemetryRecord(bad[0], bad[1], bad[2], bad[3]);
      } catch (RuntimeException e) {
        System.out.println(e.getMessage());
      }
    }
    capture("points");
  }
}
