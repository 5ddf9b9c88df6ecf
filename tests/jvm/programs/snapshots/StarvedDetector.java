package snapshots;

import com.quorvex.runtime.Callback;
import com.sun.management.HotSpotDiagnosticMXBean;
import java.io.File;
import java.lang.management.ManagementFactory;

/**
 * Has the JVM answer a request of the agent's heap dump detector for a string's characters as if it had no memory
 * left, then dump its heap to java_pid<pid>.hprof, and waits until the agent knows of that file.
 */
public final class StarvedDetector {
  public static void main(String[] args) throws Exception {
    JvmtiFaults.failJniOnThreadAfter("ZFXAgent-OOMESnapshotDetector".substring(0, 15), "GetStringUTFChars", 0);
    // The detector looks every three seconds.
    while (JvmtiFaults.isJniFailureArmed()) {
      Thread.sleep(50);
    }
    String path = new File("java_pid" + ProcessHandle.current().pid() + ".hprof").getAbsolutePath();
    ManagementFactory.getPlatformMXBean(HotSpotDiagnosticMXBean.class).dumpHeap(path, true);
    while (!Callback.findSnapshot(path)) {
      Thread.sleep(50);
    }
    System.out.print("recorded");
  }
}
