package options;

import java.util.concurrent.TimeUnit;

/**
 * Lives for the given milliseconds beside as many further generations as its first argument says: each starts its
 * child first, so that all of them run for about as long as a lone one.
 */
public final class Generations {
  public static void main(String[] args) throws Exception {
    int remaining = Integer.parseInt(args[0]);
    long millis = Long.parseLong(args[1]);
    Process child = null;
    if (remaining > 0) {
      child = new ProcessBuilder(System.getProperty("java.home") + "/bin/java", "-Xcheck:jni", "-cp",
          System.getProperty("java.class.path"), Generations.class.getName(), String.valueOf(remaining - 1), args[1])
                  .inheritIO()
                  .start();
    }
    TimeUnit.MILLISECONDS.sleep(millis);
    System.exit(child == null ? 0 : child.waitFor());
  }
}
