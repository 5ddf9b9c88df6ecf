package snapshots;

import com.quorvex.runtime.Callback;

/** Captures a CPU snapshot to the path given, and prints what the capture answered. */
public final class CaptureTo {
  public static void main(String[] args) {
    String answer;
    try {
      answer = Callback.captureSnapshot(args[0], 0, 0);
    } catch (RuntimeException e) {
      answer = "failed: " + e.getMessage();
    }
    System.out.println(answer);
  }
}
