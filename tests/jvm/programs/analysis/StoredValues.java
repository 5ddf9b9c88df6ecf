package analysis;

import static analysis.Check.*;
import static com.quorvex.Natives.*;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/** What goes into a storage comes out again. */
public class StoredValues {
  private static final int LAST = 1_999_999; // in another chunk than the first objects

  public static void main(String[] arguments) throws IOException {
    long storage = createStorage(LAST);
    checkDefaults(storage, 7);
    numbers(storage);
    checkDefaults(storage, 100);
    references(storage);
    depthsStay(storage);
    deleteStorage(storage);
    deleteStorage(0);
    longArrayFile();
  }

  private static void checkDefaults(long s, int o) {
    equal(ints(-1, -1, -1), ints(getAllocatorTrnImpl(s, o), getArrayLengthImpl(s, o), getDepthToGcRootImpl(s, o)));
    equal(new int[6],
        ints(getAllocatorFrameImpl(s, o), getGenerationImpl(s, o), getCRC32(s, o), getDominatorImpl(s, o),
            getRefCountImpl(s, o), getRefImpl(s, o, 0)));
    equal(List.of(0L, 0L, 0L),
        List.of(getAllocatorTimestampMs(s, o), getOIDImpl(s, o), getPrimitiveDataPositionImpl(s, o)));
  }

  private static void numbers(long s) {
    setGenerations(s, ints(5), ints(0), 1);
    equal("AL: 2000000 0 (0%)\nGEN: null\nDEPTHS: 2000000 0 (0%)\n", getStorageStatisticsImpl(s));

    // Each value replaces the one before it. The item past the count must be left alone.
    for (int o : ints(1, LAST)) {
      int[] objects = {o, 100};
      for (int v : ints(253, 254, -1, -2, 65534, 65535, Integer.MAX_VALUE, Integer.MIN_VALUE, 3, 0)) {
        setArrayLengths(s, objects, ints(v, 9), 1);
        setGenerations(s, objects, ints(v, 9), 1);
        setCRC32(s, objects, ints(~v, 9), 1);
        equal(ints(v, v, ~v), ints(getArrayLengthImpl(s, o), getGenerationImpl(s, o), getCRC32(s, o)));
      }
      for (long v : new long[] {0x180000000L, 7, -1, Long.MIN_VALUE, 0x80000000L}) {
        setOIDs(s, objects, new long[] {v, 9}, 1);
        setPrimitiveDataPositions(s, objects, new long[] {~v, 9}, 1);
        setAllocatorImpl(s, o, 11, 3, v + 1);
        equal(List.of(v, ~v, v + 1),
            List.of(getOIDImpl(s, o), getPrimitiveDataPositionImpl(s, o), getAllocatorTimestampMs(s, o)));
      }
      equal(ints(11, 3), ints(getAllocatorFrameImpl(s, o), getAllocatorTrnImpl(s, o)));
    }
    setArrayLengths(s, ints(2, 3), ints(253, 254), 2);
    setGenerations(s, ints(2, 3, 4), ints(65534, 65535, -1), 3);
    equal("AL: 2000000 3 (0%)\nGEN: 2000000 4 (0%)\nDEPTHS: 2000000 0 (0%)\n", getStorageStatisticsImpl(s));
  }

  private static void references(long s) {
    // Two objects with adjacent slots. The commands for the slots 2 and -1 of object 1 are bad.
    setRefs(s, ints(0, 0, 1, 1, 1, 2), ints(1, 2, 9, 9, 2, 3), ints(2, 1, 2, -1, 1, 0), 6);
    equal(ints(0, 0, 2, 0), ints(getRefImpl(s, 1, -1), getRefImpl(s, 1, 0), getRefImpl(s, 1, 1), getRefImpl(s, 1, 2)));

    setNewRefCount(s, 2, 5);
    setRefImpl(s, 2, LAST, 0);
    setNewRefCount(s, 2, 3);
    equal(ints(3, 0), ints(getRefCountImpl(s, 2), getRefImpl(s, 2, 0)));
    setRefImpl(s, 2, 4, 2);
    equal(4, getRefImpl(s, 2, 2));
  }

  private static void depthsStay(long s) {
    calculateDepthToGcRoot(s, ints(1));
    calculateDepthToGcRoot(s, ints(2, 2, 5, 6, 7));
    calculateDepthToGcRoot(s, ints());
    equal(ints(0, 0, 1), ints(getDepthToGcRootImpl(s, 1), getDepthToGcRootImpl(s, 2), getDepthToGcRootImpl(s, 4)));
  }

  private static void longArrayFile() throws IOException {
    Files.write(Path.of("longs"), new byte[] {1, 0, 0, -128, 0, 0, 0, -128, 2, 0, 0, -1, 3});
    long[] one = {9}, three = {9, 9, 9};
    readLongArrayFromFile("longs", one);
    fails("Failed to open file: missing", () -> readLongArrayFromFile("missing", one));
    equal(0x8000000080000001L, one[0]);
    fails("Read error: longs", () -> readLongArrayFromFile("longs", three));
    equal(new long[] {one[0], 0x3ff000002L, 0}, three);
  }
}
