package discovery;

import static analysis.Check.equal;
import static analysis.Check.fails;
import static analysis.Check.ints;
import static java.lang.Integer.MAX_VALUE;
import static java.lang.Integer.MIN_VALUE;

import com.quorvex.Natives;
import com.quorvex.runtime.Callback;
import java.io.FileInputStream;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.IntStream;

/** Works on a table that it also writes directly. Runs with an agent whose session name is its argument. */
public final class Slots {
  private static final int INIT = 1;
  private static final int DEAD = MAX_VALUE;
  private static final int OWN = Natives.getPid();
  private static final int HOME_SLOT = OWN % RawTable.SLOTS;
  private static final RawTable TABLE = new RawTable();

  public static void main(String[] arguments) throws Exception {
    equal(arguments[0], Natives.getSessionNameFromMarker(OWN));
    for (Runnable part :
        List.<Runnable>of(Slots::placement, Slots::garbage, Slots::ports, Slots::threads, Slots::withoutDescriptors)) {
      TABLE.fill(0);
      part.run();
      equal(0, TABLE.mutexOwner());
    }
  }

  private static void placement() {
    Callback.createMarker(7, 2);
    Callback.createMarker(8, 4);
    equal(ints(OWN, 8, 4), TABLE.get(HOME_SLOT));
    equal(ints(OWN, 8, 4), Natives.fillMarked(-1));
    equal(ints(), Natives.fillMarked(~4));

    TABLE.fill(INIT);
    Callback.createMarker(9, 1);
    equal(ints(), Natives.fillMarked(1));

    int lastVisited = Math.floorMod(HOME_SLOT - 1, RawTable.SLOTS);
    TABLE.put(lastVisited, DEAD, 1, 1, "");
    Callback.createMarker(9, 1);
    equal(ints(OWN, 9, 1), TABLE.get(lastVisited));
  }

  private static void garbage() {
    TABLE.put(0, DEAD, 5, 1, "gone\0");
    TABLE.put(1, -1, 5, 1, "");
    TABLE.put(2, INIT, 6, 1, "x".repeat(48));
    TABLE.put(3, INIT, 7, 1, "twice\0");
    equal("x".repeat(47), Natives.getSessionNameFromMarker(INIT));
    equal("gone", Natives.getSessionNameFromMarker(DEAD));

    TABLE.setMutexOwner(DEAD);
    equal(ints(INIT, 6, 1), Natives.fillMarked(1));
    equal("", Natives.getSessionNameFromMarker(DEAD));
    equal(ints(0, 0, 0), TABLE.get(1));
  }

  private static void ports() {
    int slot = 0;
    for (int port : ints(5, 3, 3, 2, 0, -1, MAX_VALUE - 1)) {
      TABLE.put(slot++, INIT, port, 0, "");
    }
    TABLE.put(slot, DEAD, 4, 1, "");
    equal(ints(-1, 0, 1, 4, 6), Callback.getFreePorts(-1, 6));
    equal(ints(), Callback.getFreePorts(2, 3));
    equal(ints(), Callback.getFreePorts(MAX_VALUE, MIN_VALUE));
    equal(ints(MAX_VALUE - 2, MAX_VALUE), Callback.getFreePorts(MAX_VALUE - 2, MAX_VALUE));
    fails("db::oome", () -> Callback.getFreePorts(1, MAX_VALUE / 2));
    fails("db::oome", () -> Callback.getFreePorts(MIN_VALUE, MAX_VALUE));

    equal(4, Natives.getFreePort(2, MAX_VALUE));
    equal(MIN_VALUE, Natives.getFreePort(MIN_VALUE, MAX_VALUE));
    equal(-1, Natives.getFreePort(2, 3));
    equal(-1, Natives.getFreePort(9, 8));
  }

  /** No reader may see half of an update. */
  private static void threads() {
    IntStream.range(1, 200).parallel().forEach(number -> {
      Callback.createMarker(number, number);
      int[] marker = Natives.fillMarked(-1);
      equal(ints(OWN, marker[1], marker[1]), marker);
    });
  }

  /** A sweep that cannot open anything must not take that for the end of the other processes. */
  private static void withoutDescriptors() {
    TABLE.put(0, INIT, 6, 1, "");
    List<FileInputStream> all = new ArrayList<>();
    try {
      while (true) {
        all.add(new FileInputStream("/dev/null"));
      }
    } catch (IOException exhausted) {
      equal(ints(INIT, 6, 1), Natives.fillMarked(1));
    }
  }
}
