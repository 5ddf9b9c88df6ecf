package snapshots;

/** Arms JvmtiFaults.plantAtNextWalk with its arguments, says "ready" and waits for the end of its input. */
public final class Planted {
  public static void main(String[] args) throws Exception {
    JvmtiFaults.plantAtNextWalk(args[0], args[1], args[2], args[3]);
    System.out.println("ready");
    while (System.in.read() >= 0) {
    }
  }
}
