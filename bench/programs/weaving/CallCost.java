package weaving;

import com.quorvex.probes.*;
import com.quorvex.runtime.Callback;

/**
 * usage: CallCost none|empty|off
 *
 * <p>Prints the nanoseconds that a small compiled method takes without a probe, with empty callbacks, or with those of
 * a probe that is switched off.
 */
public final class CallCost {
  // Short rounds, so that the best of them has had a processor to itself.
  private static final int CALLS = 200_000;
  private static final int ROUNDS = 2000;

  static long entries;

  @MethodPattern("weaving.CallCost:step(*)")
  public static final class Empty {
    public static void onEnter() {}

    public static void onExit() {}
  }

  @MethodPattern("weaving.CallCost:step(*)")
  public static final class Busy {
    public static int onEnter(@This Object self, @Param(1) long state, @MethodName String name) {
      entries++;
      return name.length();
    }

    public static long onExit(@OnEnterResult int entered, @ReturnValue long value, @ThrownException Throwable thrown) {
      return value + entered;
    }
  }

  long step(long state) {
    state ^= state << 13;
    return state ^ state >>> 7;
  }

  long run(long state) {
    for (int i = 0; i < CALLS; i++) state = step(state);
    return state;
  }

  static void check(String error) {
    if (error != null)
      throw new AssertionError(error);
  }

  static void register(Class<?> probe) {
    Callback.addProbePath(probe.getProtectionDomain().getCodeSource().getLocation().getPath());
    check(Callback.registerProbesByName(new String[] {probe.getName()}));
  }

  public static void main(String[] arguments) {
    CallCost target = new CallCost();
    if (arguments[0].equals("empty")) {
      register(Empty.class);
    } else if (arguments[0].equals("off")) {
      register(Busy.class);
      target.step(1);
      check(Callback.setProbeActivityModes(new String[] {CallCost.class.getName()}, new int[] {0}));
      target.step(1);
      check(entries == 1 ? null : "the probe was not woven, or is still on");
    }

    long state = 1;
    long best = Long.MAX_VALUE;
    for (int round = 0; round < ROUNDS; round++) {
      long start = System.nanoTime();
      state = target.run(state);
      best = Math.min(best, System.nanoTime() - start);
    }
    System.out.println("call " + (double) best / CALLS + "\nstate " + state);
  }
}
