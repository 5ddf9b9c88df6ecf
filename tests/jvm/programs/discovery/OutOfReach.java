package discovery;

import static analysis.Check.equal;
import static analysis.Check.ints;

import com.quorvex.Natives;
import com.quorvex.runtime.Callback;

/**
 * usage: OutOfReach small|stuck spoil|use
 *
 * <p>One JVM puts the table out of reach: a small segment under its key, or the mutex held by the JVM itself until
 * its standard input ends. The next starts with an agent, and repairs the table in the end.
 */
public final class OutOfReach {
  public static void main(String[] arguments) {
    boolean isStuck = arguments[0].equals("stuck");
    if (arguments[1].equals("use")) {
      use(isStuck);
    } else if (isStuck) {
      new RawTable().setMutexOwner((int) ProcessHandle.current().pid());
      System.out.println("ready");
      try {
        System.in.readAllBytes();
      } catch (java.io.IOException e) {
        throw new java.io.UncheckedIOException(e);
      }
    } else {
      RawTable.attach(RawTable.KEY, 60, 0666);
    }
  }

  private static void use(boolean isStuck) {
    equal(null, Natives.fillMarked(1));
    equal("", Natives.getSessionNameFromMarker(Natives.getPid()));
    equal(ints(10001, 10002), Callback.getFreePorts(10001, 10002));
    equal(10001, Natives.getFreePort(10001, 10010));

    if (isStuck) {
      RawTable table = new RawTable();
      equal(true, table.mutexOwner() != 0);
      table.setMutexOwner(0);
    } else {
      RawTable.remove(RawTable.KEY);
    }
    equal(ints(), Natives.fillMarked(1));
    Callback.createMarker(5, 1);
    equal(ints(Natives.getPid(), 5, 1), Natives.fillMarked(1));
  }
}
