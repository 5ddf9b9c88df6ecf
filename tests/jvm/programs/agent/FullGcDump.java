package agent;

import com.quorvex.runtime.Callback;
import com.sun.management.HotSpotDiagnosticMXBean;
import java.io.File;
import java.lang.management.ManagementFactory;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;
import java.util.concurrent.TimeUnit;

/**
 * Collects the heap as often as the second argument says, so that a JVM run with -XX:+HeapDumpBeforeFullGC dumps it
 * each time, then waits a while until the agent knows of the first new file in the directory of the first argument.
 * Prints that file's path, with PID for the process id. A third argument is a HeapDumpPath to set while the JVM runs,
 * with HeapDumpBeforeFullGC.
 */
public final class FullGcDump {
  public static void main(String[] args) throws Exception {
    File directory = new File(args[0]);
    Set<String> before = new HashSet<>(Arrays.asList(directory.list()));
    if (args.length > 2) {
      HotSpotDiagnosticMXBean flags = ManagementFactory.getPlatformMXBean(HotSpotDiagnosticMXBean.class);
      flags.setVMOption("HeapDumpPath", args[2]);
      flags.setVMOption("HeapDumpBeforeFullGC", "true");
    }
    for (int i = Integer.parseInt(args[1]); i > 0; i--) {
      System.gc();
    }
    String[] names = directory.list();
    Arrays.sort(names);
    for (String name : names) {
      if (before.contains(name))
        continue;
      String path = new File(directory, name).getPath();
      // The detector looks every three seconds.
      long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(15);
      while (!Callback.findSnapshot(path) && System.nanoTime() < deadline) {
        Thread.sleep(50);
      }
      System.out.print((Callback.findSnapshot(path) ? "" : "not recorded: ")
          + path.replace("" + ProcessHandle.current().pid(), "PID"));
      return;
    }
    System.out.print("no dump");
  }
}
