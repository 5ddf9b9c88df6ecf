package rows;

import static analysis.Check.equal;
import static com.quorvex.runtime.Callback.*;
import static rows.Support.*;

import java.util.Arrays;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.IntStream;

public final class ObjectMaps {
  static final Object first = new Object();

  public static void main(String[] args) throws Exception {
    ids();
    puts();
    deletedRows();
    handles();
    freedObjects();
    races();
    equal(null, captureSnapshot("heap.snapshot", 0, 1));
  }

  private static int put(long map, Object object, int row) {
    return objectMapPut(map, object, row, false, 0);
  }

  static void ids() {
    equal(0, objectMapGet(createObjectMap(), new Object()));
    equal(0, put(0, new Object(), 1));
    equal(false, isLiveObjectID(1));
    equal(1L, objectGetID(first));
    equal(1L, objectGetID(first));
    equal(2L, objectGetID(new Object()));
    equal(0L, objectGetID(null));
    equal(0, put(createObjectMap(), null, 1));
    equal(true, isLiveObjectID(1));
    equal(false, isLiveObjectID(0));
  }

  static void puts() {
    long map = createObjectMap();
    // Row, conditional, expected row; then what the put answers and what the entry is afterwards.
    int[][] steps = {{107, 1, 105, 0, 0}, {107, 0, 0, 0, 107}, {108, 1, 105, 107, 107}, {108, 1, 107, 107, 108},
        {108, 0, 0, 108, 108}, {-1, 0, 0, 108, -1}, {0, 1, -1, -1, 0}};
    for (int[] step : steps) {
      equal(step[3], objectMapPut(map, first, step[0], step[1] != 0, step[2]));
      equal(step[4], objectMapGet(map, first));
    }
  }

  static void deletedRows() {
    int table = createTable("Files|1|uptime_ns|1");
    long map = createObjectMap();
    Object[] objects = {new Object(), new Object(), new Object()};
    int[] rows = new int[objects.length];
    for (int i = 0; i < rows.length; i++) {
      put(map, objects[i], rows[i] = createEventTableRow(table));
    }
    equal(rows[0], objectMapGet(map, objects[0]));
    clearEventTables("Files");

    equal(0, objectMapGet(map, objects[0]));
    equal(0, put(map, objects[0], 200));
    equal(0, objectMapPut(map, objects[1], 201, true, 0));
    equal(201, objectMapGet(map, objects[1]));
    equal(rows[2], put(map, objects[2], 202));
  }

  static void handles() {
    long kept = createObjectMap();
    long deleted = createObjectMap();
    put(kept, first, 300);
    put(deleted, first, 301);
    for (long handle : new long[] {deleted, deleted, 0, 12345}) {
      deleteObjectMap(handle);
      equal(0, objectMapGet(handle, first));
      equal(0, put(handle, first, 302));
    }
    equal(300, objectMapGet(kept, first));

    // A map made later, as likely as not where the deleted one was, is out of the old handle's reach.
    long later = createObjectMap();
    put(later, first, 303);
    equal(0, objectMapGet(deleted, first));
    equal(0, put(deleted, first, 304));
    equal(303, objectMapGet(later, first));
  }

  static void freedObjects() throws Exception {
    long map = createObjectMap();
    long[] ids = new long[1000];
    for (int i = 0; i < ids.length; i++) {
      Object object = new Object();
      put(map, object, 1000 + i);
      ids[i] = objectGetID(object);
    }
    collectUntil(() -> Arrays.stream(ids).noneMatch(id -> isLiveObjectID(id)));
    equal(true, isLiveObjectID(objectGetID(first)));

    // Deleting a map takes the event ids of its entries along, so this one survives only if that entry is gone.
    long other = createObjectMap();
    put(other, first, 1000);
    deleteObjectMap(map);
    equal(1000, objectMapGet(other, first));
  }

  /** Of all threads that find an object unmapped, one may win. */
  static void races() throws Exception {
    long map = createObjectMap();
    Object[] objects = IntStream.range(0, 20000).mapToObj(i -> new Object()).toArray();
    AtomicInteger nextRow = new AtomicInteger(10000);
    AtomicInteger wins = new AtomicInteger();
    Thread[] threads = new Thread[4];
    for (int i = 0; i < threads.length; i++) {
      threads[i] = new Thread(() -> {
        for (Object object : objects) {
          if (objectMapPut(map, object, nextRow.incrementAndGet(), true, 0) == 0) {
            wins.incrementAndGet();
          }
        }
      });
      threads[i].start();
    }
    equal(null, captureSnapshot("meanwhile.tmp", 0, 0));
    for (Thread thread : threads) {
      thread.join();
    }
    equal(objects.length, wins.get());
  }
}
