package instrumented;

import static analysis.Check.equal;

import classes.CallEach;
import com.quorvex.runtime.Callback;

/**
 * usage: Modes counting|stacks|tracing class ...
 *
 * <p>Loads the classes, and then has {@link CallEach} call them in a profiling mode.
 */
public final class Modes {
  private static final long EXACT_STACKS = 0x2;
  private static final long OBJECT_COUNTING = 0x4002;
  private static final long TRACING = 0xC;

  /** For hand-made classes to call. */
  public static void work() {
    Thread.onSpinWait();
  }

  public static void main(String[] arguments) throws Exception {
    String[] classNames = java.util.Arrays.copyOfRange(arguments, 1, arguments.length);
    for (String name : classNames) Class.forName(name);

    if (arguments[0].equals("tracing")) {
      equal(null, Callback.startCpuProfiling(TRACING, null));
      CallEach.main(classNames);
      Callback.stopCpuProfiling(false);
    } else {
      equal(null,
          Callback.startAllocationRecording(1, 0, arguments[0].equals("stacks") ? EXACT_STACKS : OBJECT_COUNTING));
      CallEach.main(classNames);
      Callback.stopAllocationRecording();
    }
  }
}
