package weaving;

import static analysis.Check.equal;

import com.quorvex.runtime.Callback;
import helpers.WovenBytes;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.function.BooleanSupplier;

/** What probes were told, one line for each callback. */
public final class Calls {
  private static final List<String> lines = new ArrayList<>();

  public static void note(Object... values) {
    String text = Arrays.deepToString(values);
    lines.add(text.substring(1, text.length() - 1));
  }

  /** Forgets them. */
  static List<String> take() {
    List<String> taken = List.copyOf(lines);
    lines.clear();
    return taken;
  }

  static void expect(String... expected) {
    equal(List.of(expected), take());
  }

  /** The outcome is the result, or the message of the exception behind "thrown". */
  static void expect(Callable<?> call, Object outcome, String... expected) {
    Object actual;
    try {
      actual = call.call();
    } catch (Exception e) {
      actual = "thrown " + e.getMessage();
    }
    equal(outcome, actual);
    expect(expected);
  }

  /** Registers the probes among the inner classes too. */
  public static void register(Class<?> probe) {
    Callback.addProbePath(probe.getProtectionDomain().getCodeSource().getLocation().getPath());
    equal(null, Callback.registerProbesByName(new String[] {probe.getName()}));
  }

  /** Registers probes by name alone, so that no loader has loaded them yet. */
  static void registerByName(String... names) {
    Callback.addProbePath(Calls.class.getProtectionDomain().getCodeSource().getLocation().getPath());
    equal(null, Callback.registerProbesByName(names));
  }

  /**
   * Where the test asks for it with -Dweaving.await=true, waits until each class is woven: a class that a new loader
   * defines before the agent knows what the loader reaches is woven later, by another thread. The test loads the agent
   * libWovenBytes.so, which sees the bytes that the JVM takes.
   */
  public static void awaitWoven(Class<?>... types) throws IOException, InterruptedException {
    if (!Boolean.getBoolean("weaving.await"))
      return;
    for (Class<?> type : types) WovenBytes.await(type, WovenBytes.classFileOf(type));
  }

  private static final long HEARING_LIMIT_NS = 20_000_000_000L;

  /**
   * Calls the static {@code run()} of the class until its probe has heard it, for 20 s at most, as a program would
   * that waits for a class of a new loader to be woven; answers whether the probe heard it.
   */
  static boolean runUntilHeard(Class<?> task, BooleanSupplier heard)
      throws ReflectiveOperationException, InterruptedException {
    long start = System.nanoTime();
    while (!heard.getAsBoolean() && System.nanoTime() - start < HEARING_LIMIT_NS) {
      task.getMethod("run").invoke(null);
      Thread.sleep(5);
    }
    return heard.getAsBoolean();
  }

  static void failIf(boolean fails) {
    if (fails)
      throw new IllegalStateException("failed");
  }
}
