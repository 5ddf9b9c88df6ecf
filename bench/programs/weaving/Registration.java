package weaving;

import com.quorvex.probes.*;

/**
 * usage: Registration
 *
 * <p>Registers a probe of the system loader, as a program's first, and prints how many milliseconds the registration
 * took and how many calls the probe heard.
 */
public final class Registration {
  private static long heard;

  @MethodPattern("weaving.Registration:step(*)")
  public static final class Probe {
    public static long onEnter(@This Object self, @Param(1) int value, @MethodName String name) {
      heard++;
      return value;
    }

    public static void onExit(@OnEnterResult long entered, @ReturnValue int result, @ThrownException Throwable thrown) {
    }
  }

  int step(int value) {
    return value * 3 + 1;
  }

  public static void main(String[] arguments) {
    Registration target = new Registration();
    target.step(1);
    long start = System.nanoTime();
    Calls.register(Probe.class);
    long end = System.nanoTime();
    target.step(2);
    System.out.println("registration " + (end - start) / 1e6 + "\nheard " + heard);
  }
}
