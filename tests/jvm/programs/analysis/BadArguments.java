package analysis;

import static analysis.Check.*;
import static com.quorvex.Natives.*;

import java.util.List;
import java.util.function.IntConsumer;

/** No number from Java may reach native memory unchecked. */
public class BadArguments {
  private static final int N = 32; // a bit set needs two words
  private static final int[] ONE = {1};
  private static final long[] LONG = {1};
  private static final Runnable IDLE = () -> {};
  private static final int LARGEST = 268_435_454; // as docs/analysis.md says

  public static void main(String[] arguments) {
    refused(() -> createStorage(0));
    refused(() -> createStorage(-5));
    largestStorage();
    for (int count : ints(LARGEST + 1, 300_000_000, 1073741822, 1073741823, Integer.MAX_VALUE)) {
      fails("tmo::" + count, () -> createStorage(count));
    }

    long storage = createStorage(N);
    setRefs(storage, ints(0, 1), ints(1, 2), ints(1, 0), 2);
    for (int object : ints(-1, N + 1, Integer.MIN_VALUE, Integer.MAX_VALUE)) {
      for (IntConsumer call : callsWithObject(storage)) refused(() -> call.accept(object));
    }
    for (IntConsumer call : callsWithObject(0)) refused(() -> call.accept(1));
    refused(() -> getStorageStatisticsImpl(0));
    refused(() -> fStrong(0, bits(), bits(), ints(), 0, 0));
    countsAndIndexes(storage);
    arrays(storage);
    equal(2, getRefImpl(storage, 1, 0));
    workBeforeTheFailureStays(storage);
  }

  // Its tables are allocated but barely touched, so it costs address space rather than memory: more than a 32-bit
  // process has, where it fails as any allocation does.
  private static void largestStorage() {
    if (System.getProperty("sun.arch.data.model").equals("32")) {
      fails("db::oome", () -> createStorage(LARGEST));
      return;
    }
    long s = createStorage(LARGEST);
    setRefs(s, ints(0, LARGEST), ints(LARGEST, 1), ints(1, 0), 2);
    setOIDs(s, ints(LARGEST), new long[] {-2}, 1);
    setPrimitiveDataPositions(s, ints(LARGEST), new long[] {0x180000000L}, 1);
    equal(List.of(1, -2L, 0x180000000L),
        List.of(getRefImpl(s, LARGEST, 0), getOIDImpl(s, LARGEST), getPrimitiveDataPositionImpl(s, LARGEST)));
    deleteStorage(s);
  }

  private static int[] bits() {
    return new int[2];
  }

  private static List<IntConsumer> callsWithObject(long s) {
    return List.of(o
        -> getRefCountImpl(s, o),
        o
        -> getRefImpl(s, o, 0),
        o
        -> getAllocatorFrameImpl(s, o),
        o
        -> getAllocatorTrnImpl(s, o),
        o
        -> getAllocatorTimestampMs(s, o),
        o
        -> getGenerationImpl(s, o),
        o
        -> getPrimitiveDataPositionImpl(s, o),
        o
        -> getOIDImpl(s, o),
        o
        -> getCRC32(s, o),
        o
        -> getArrayLengthImpl(s, o),
        o
        -> getDepthToGcRootImpl(s, o),
        o
        -> getDominatorImpl(s, o),
        o
        -> setRefImpl(s, o, 1, 0),
        o
        -> setRefImpl(s, 1, o, 0),
        o
        -> setNewRefCount(s, o, 1),
        o
        -> setAllocatorImpl(s, o, 1, 1, 1),
        o
        -> setRefs(s, ints(o), ONE, ints(0), 1),
        o
        -> setRefs(s, ONE, ints(o), ints(0), 1),
        o
        -> setRefs(s, ints(0), ints(o), ONE, 1),
        o
        -> setPrimitiveDataPositions(s, ints(o), LONG, 1),
        o
        -> setOIDs(s, ints(o), LONG, 1),
        o
        -> setGenerations(s, ints(o), ONE, 1),
        o
        -> setCRC32(s, ints(o), ONE, 1),
        o
        -> setArrayLengths(s, ints(o), ONE, 1),
        o
        -> f(s, ints(o), bits()),
        o
        -> f0m(s, bits(), ints(o), bits()),
        o
        -> f0o(s, ints(o), 0, 1, ONE, bits()),
        o
        -> f0o(s, ONE, 0, 1, ints(o), bits()),
        o -> calculateDepthToGcRoot(s, ints(o)), o -> computeDominatorsImpl("in", "out", "", IDLE, s, ints(o), bits()));
  }

  private static void countsAndIndexes(long s) {
    refused(() -> setRefImpl(s, 1, 3, 1));
    refused(() -> setRefImpl(s, 1, 3, -1));
    refused(() -> setNewRefCount(s, 1, -1));
    refused(() -> setRefs(s, ints(0), ONE, ints(-1), 1));
    refused(() -> setCRC32(s, ONE, ONE, -1));
    refused(() -> f0o(s, ONE, -1, 1, ONE, bits()));
    refused(() -> f0o(s, ONE, 0, 2, ONE, bits()));
    f0o(s, ONE, 1, 0, ONE, bits());

    setNewRefCount(s, N, 0x20000000);
    fails("db::oome", () -> setRefImpl(s, N, 1, 0));
  }

  private static void arrays(long s) {
    for (int[] bad : new int[][] {null, {0}}) {
      int[] two = {3, 3};
      refused(() -> setRefs(s, two, two, bad, 2));
      refused(() -> setOIDs(s, bad, new long[2], 2));
      refused(() -> setGenerations(s, two, bad, 2));
      refused(() -> f(s, ONE, bad));
      refused(() -> f(s, bad, bits()));
      refused(() -> fStrong(s, bad, bits(), ints(), 0, 0));
      refused(() -> fStrong(s, bits(), bad, ints(), 0, 0));
      refused(() -> fStrong(s, ints(2, 0), bits(), bad, 0, 0));
      refused(() -> f0m(s, bad, ONE, bits()));
      refused(() -> f0m(s, bits(), ONE, bad));
      refused(() -> f0o(s, ONE, 0, 1, ONE, bad));
      refused(() -> computeDominatorsImpl("in", "out", "", IDLE, s, ONE, bad));
    }
    refused(() -> f0m(s, bits(), ONE, new int[3]));
    refused(() -> calculateDepthToGcRoot(s, null));
    refused(() -> readLongArrayFromFile("/dev/zero", null));
    refused(() -> computeDominatorsImpl("in", "out", "", null, s, ONE, bits()));
  }

  private static void workBeforeTheFailureStays(long s) {
    refused(() -> setCRC32(s, ints(1, -1, 2), ints(7, 7, 7), 3));
    equal(ints(7, 0), ints(getCRC32(s, 1), getCRC32(s, 2)));

    int[] result = bits();
    refused(() -> f0o(s, ints(2), 0, 1, ints(1, 0), result));
    equal(ints(~0b10, ~0), result);
  }
}
