package options;

import com.quorvex.runtime.Callback;
import java.io.File;

/**
 * Reports on its JVM, then starts as many further generations as its argument says. They run in
 * the root directory, and get the agent through the environment alone.
 */
public final class Descendants {
  public static void main(String[] args) throws Exception {
    int remaining = Integer.parseInt(args[0]);
    System.out.printf(
        "%d: sampling=%b injected=%s%n", remaining, (Callback.getStatus() & 4) != 0, System.getProperty("injected"));
    if (remaining > 0) {
      ProcessBuilder child = new ProcessBuilder(System.getProperty("java.home") + "/bin/java", "-Xcheck:jni", "-cp",
          System.getProperty("java.class.path"), Descendants.class.getName(), String.valueOf(remaining - 1));
      System.exit(child.directory(new File("/")).inheritIO().start().waitFor());
    }
  }
}
