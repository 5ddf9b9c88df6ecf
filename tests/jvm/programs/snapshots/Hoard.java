package snapshots;

/**
 * Holds about as many megabytes as its argument says in small linked objects, then says "ready" and waits for the
 * end of its input.
 */
public final class Hoard {
  static final class Node {
    Node next;
    long value;
  }

  private static final int NODE_BYTES = 32;
  static Node ourFirst;

  public static void main(String[] args) throws Exception {
    for (long count = Long.parseLong(args[0]) * (1 << 20) / NODE_BYTES; count > 0; count--) {
      Node node = new Node();
      node.next = ourFirst;
      node.value = count;
      ourFirst = node;
    }
    System.out.println("ready");
    while (System.in.read() >= 0) {
    }
  }
}
