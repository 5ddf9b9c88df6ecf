package agent;

import java.lang.reflect.Field;
import java.lang.reflect.Method;

/**
 * Asks for a periodic memory snapshot in main and again in a shutdown hook, as the agent's timer would, and prints
 * whether each was taken. With the argument "exit" the program ends through System.exit, else by leaving main.
 */
public final class PeriodicInShutdown {
  public static void main(String[] args) throws Exception {
    Field field = Class.forName("com.quorvex.runtime.Core").getDeclaredField("ourSnapshots");
    field.setAccessible(true);
    Object snapshots = field.get(null);
    Method capturePeriodic = snapshots.getClass().getDeclaredMethod("capturePeriodic", long.class);
    capturePeriodic.setAccessible(true);

    System.out.println("in main: " + capturePeriodic.invoke(snapshots, 1L));
    Runtime.getRuntime().addShutdownHook(new Thread(() -> {
      try {
        System.out.println("in the exit: " + capturePeriodic.invoke(snapshots, 1L));
      } catch (ReflectiveOperationException e) {
        throw new AssertionError(e);
      }
    }));
    if (args.length > 0 && args[0].equals("exit")) {
      System.exit(0);
    }
  }
}
