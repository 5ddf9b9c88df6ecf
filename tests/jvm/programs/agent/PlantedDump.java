package agent;

import com.quorvex.runtime.Callback;
import com.sun.management.HotSpotDiagnosticMXBean;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.concurrent.TimeUnit;

/**
 * Arguments: the JVM's heap dump path, which somebody else has taken; a file of theirs; "append" to write to that file
 * or "move" to move it to the dump's path; another dump path. Once the agent has had its first look, does what the
 * third argument says, has the JVM dump its heap to the first path, which it refuses, then to the other one. Prints
 * which of the two the agent recorded as the JVM's dump.
 */
public final class PlantedDump {
  public static void main(String[] args) throws Exception {
    String planted = args[0];
    Path theirs = Path.of(args[1]);
    String real = args[3];
    // The agent looks at the dump's path as the JVM starts, then every three seconds.
    Thread.sleep(1500);
    if (args[2].equals("move")) {
      Files.move(theirs, Path.of(planted));
    } else {
      Files.write(
          theirs, "a dump".getBytes(StandardCharsets.UTF_8), StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    }
    HotSpotDiagnosticMXBean bean = ManagementFactory.getPlatformMXBean(HotSpotDiagnosticMXBean.class);
    try {
      bean.dumpHeap(planted, true);
      System.out.println("dumped");
    } catch (IOException refused) {
      System.out.println("refused: " + refused.getMessage());
    }
    bean.setVMOption("HeapDumpPath", real);
    bean.dumpHeap(real, true);
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(15);
    while (!Callback.findSnapshot(planted) && !Callback.findSnapshot(real) && System.nanoTime() < deadline) {
      Thread.sleep(50);
    }
    System.out.print("recorded:" + (Callback.findSnapshot(planted) ? " planted" : "")
        + (Callback.findSnapshot(real) ? " real" : ""));
  }
}
