package agent;

import com.quorvex.runtime.Callback;
import com.sun.management.HotSpotDiagnosticMXBean;
import java.io.File;
import java.io.FileOutputStream;
import java.lang.management.ManagementFactory;

/** Has the JVM dump its heap to the path given, where PID is the process id, and waits until the agent knows of it. */
public final class HeapDump {
  public static void main(String[] args) throws Exception {
    String path = new File(args[0].replace("PID", "" + ProcessHandle.current().pid())).getAbsolutePath();
    ManagementFactory.getPlatformMXBean(HotSpotDiagnosticMXBean.class).dumpHeap(path, true);
    while (!Callback.findSnapshot(path)) {
      Thread.sleep(50);
      // On a busy machine the detector may have had its first look after the dump, and waits for a change.
      try (FileOutputStream dump = new FileOutputStream(path, true)) {
        dump.write(0);
      }
    }
    System.out.print(path);
  }
}
