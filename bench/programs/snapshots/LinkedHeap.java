package snapshots;

import com.quorvex.runtime.Callback;
import com.sun.management.HotSpotDiagnosticMXBean;
import java.io.File;
import java.lang.management.ManagementFactory;
import java.util.Random;

/**
 * Builds randomly linked objects, and times one way of dumping them: "agent", "walks" or "hotspot", or the one walk
 * from the roots that tags them all, "tagging".
 */
public final class LinkedHeap {
  static final class Node {
    int number;
    Node left;
    Node right;
  }

  static Node[] ourNodes;

  /** The JVMTI walks of a memory snapshot, with callbacks that only tag. */
  private static native void walk();

  /** One JVMTI walk from the roots that gives every object a tag. */
  private static native void tagEveryObject();

  public static void main(String[] arguments) throws Exception {
    build(Integer.parseInt(arguments[1]));
    HotSpotDiagnosticMXBean hotSpot = ManagementFactory.getPlatformMXBean(HotSpotDiagnosticMXBean.class);
    File file = new File("heap.hprof");

    long start = System.nanoTime();
    switch (arguments[0]) {
      case "agent" -> {
        String error = Callback.captureSnapshot(file.getPath(), 0, 1);
        if (error != null) {
          throw new IllegalStateException(error);
        }
      }
      case "walks" -> walk();
      case "tagging" -> tagEveryObject();
      default -> hotSpot.dumpHeap(file.getPath(), false);
    }
    System.out.println("seconds " + (System.nanoTime() - start) / 1e9);
    file.delete();
  }

  private static void build(int count) {
    ourNodes = new Node[count];
    for (int i = 0; i < count; i++) {
      ourNodes[i] = new Node();
      ourNodes[i].number = i;
    }
    Random random = new Random(1);
    for (Node node : ourNodes) {
          node.left = ourNodes[random.nextInt(count)];
          node.right = ourNodes[random.nextInt(count)];
        }
    }
  }
