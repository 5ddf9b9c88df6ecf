package agent;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;

/**
 * Says "ready", then obeys its standard input: "work" burns CPU time in two methods, three to one; "environment" prints
 * what a child process inherits. The end of the input ends it.
 */
public final class Busy {
  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
  private static volatile long sink;

  public static void main(String[] args) throws Exception {
    BufferedReader input = new BufferedReader(new InputStreamReader(System.in));
    System.out.println("ready");
    for (String line; (line = input.readLine()) != null;) {
      if (line.equals("work")) {
        heavy(); // heavy's line
        light(); // light's line
      } else {
        new ProcessBuilder("sh", "-c", "echo \"tool options: [$JAVA_TOOL_OPTIONS]\"").inheritIO().start().waitFor();
      }
    }
  }

  private static void heavy() {
    burn(900);
  }

  private static void light() {
    burn(300);
  }

  private static void burn(long cpuMs) {
    long end = THREADS.getCurrentThreadCpuTime() + cpuMs * 1_000_000;
    while (THREADS.getCurrentThreadCpuTime() < end) {
      for (int i = 0; i < 10_000; i++) {
        sink += i;
      }
    }
  }
}
