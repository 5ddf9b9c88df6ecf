package snapshots;

import java.io.IOException;
import java.io.InputStream;
import java.lang.ref.Reference;
import java.security.ProtectionDomain;
import java.util.concurrent.Semaphore;
import java.util.concurrent.locks.LockSupport;
import java.util.function.Supplier;

/** One of everything that a heap dump must describe. */
public final class Zoo {
  // The fields of interfaces count in JVMTI's field indexes, each interface once.
  interface Named {
    Object NAME = new StringBuilder("named").toString();
    int VERSION = 7;
  }

  interface Sized extends Named {
    long[] SIZES = {1, 2};
  }

  static class Low implements Named {
    static short lowStatic = -3;
    boolean z = false;
    byte b = Byte.MIN_VALUE;
    char c = 0;
    short s = Short.MIN_VALUE;
    int i = Integer.MIN_VALUE;
    long j = Long.MIN_VALUE;
    float f = -0.0f;
    double d = Double.MIN_VALUE;
    Object link;
  }

  static final class High extends Low implements Sized, Named {
    static double highStatic = Math.PI;
    private final transient boolean z = true;
    byte b = Byte.MAX_VALUE;
    char c = Character.MAX_VALUE;
    static Object between = "between";
    short s = Short.MAX_VALUE;
    int i = Integer.MAX_VALUE;
    long j = Long.MAX_VALUE;
    float f = Float.MAX_VALUE;
    double d = Double.NEGATIVE_INFINITY;
  }

  static final class Node {
    int number;
    Node other;
  }

  public static final class Foreign { static Object secret = "foreign"; }

  static final class Loader extends ClassLoader {
    final ProtectionDomain domain = new ProtectionDomain(null, null);

    Object defineForeign() throws IOException, ReflectiveOperationException {
      try (InputStream in = Zoo.class.getResourceAsStream("Zoo$Foreign.class")) {
        byte[] bytes = in.readAllBytes();
        Class<?> type = defineClass(null, bytes, 0, bytes.length, domain);
        setSigners(type, new Object[] {"signer"});
        return type.getConstructor().newInstance();
      }
    }
  }

  static final int NODE_COUNT = 5003;

  static High high;
  static Object[] arrays;
  static Node[] nodes;
  static Supplier<Object> lambda;
  static Loader loader;
  static Object foreign;
  static Object late;

  public static void build() throws Exception {
    Reference.reachabilityFence(Sized.SIZES);
    Reference.reachabilityFence(Named.NAME);
    high = new High();
    high.link = new Object[] {null, high, High.class};
    arrays = new Object[] {new boolean[] {true, false}, new byte[] {-128, 127}, new char[] {0xFFFF, 1},
        new short[] {-32768, 2}, new int[] {Integer.MIN_VALUE, 3}, new long[] {Long.MIN_VALUE, 4},
        new float[] {-1.5f, 5}, new double[] {Double.MAX_VALUE, 6}, new int[0], new String[0][], new long[300_000]};
    ((long[]) arrays[10])[299_999] = 8;

    nodes = new Node[NODE_COUNT];
    for (int i = 0; i < NODE_COUNT; i++) {
      nodes[i] = new Node();
      nodes[i].number = i;
    }
    for (Node node : nodes) {
      node.other = nodes[node.number * 1777 % NODE_COUNT];
    }

    Object captured = high;
    lambda = () -> captured;
    loader = new Loader();
    foreign = loader.defineForeign();

    Semaphore holding = new Semaphore(0);
    Requests.startDaemon("keeper", () -> hold(holding));
    holding.acquire();
  }

  public static void addLate() {
    late = new Node();
  }

  private static void hold(Semaphore holding) {
    Low onlyOnStack = new Low();
    holding.release();
    while (!Thread.interrupted()) {
      LockSupport.park();
    }
    Reference.reachabilityFence(onlyOnStack);
  }
}
