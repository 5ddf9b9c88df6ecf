package snapshots;

import com.quorvex.runtime.Callback;

/**
 * Fills an array with as many one-element arrays as its first argument says, starts the JVM's first concurrent marking
 * with System.gc() (under -XX:+ExplicitGCInvokesConcurrent) and captures a heap snapshot to the path of its second
 * argument while that marking runs. Prints what the capture answered.
 */
public final class FirstMarking {
  public static void main(String[] args) throws Exception {
    int[][] kept = new int[Integer.parseInt(args[0])][];
    for (int i = 0; i < kept.length; i++) kept[i] = new int[] {i};
    Thread marking = new Thread(System::gc, "marking");
    marking.start();
    Thread.sleep(5);
    System.out.println("captured: " + Callback.captureSnapshot(args[1], 0, 1));
    marking.join();
    System.out.println("kept " + kept.length);
  }
}
