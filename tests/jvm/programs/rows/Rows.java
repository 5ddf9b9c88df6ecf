package rows;

import static analysis.Check.equal;
import static com.quorvex.runtime.Callback.*;
import static rows.Support.*;

import java.util.ArrayList;
import java.util.List;

/** Runs the method that its argument names. */
public final class Rows {
  private static final String CALLS =
      "Calls|8|uptime_ns|1|uptime_ns.end|1|thread|0|frame|0|exception_str|2|Count|0|Size|5|Name|2";
  private static final int COUNT = 5;
  private static final int SIZE = 6;
  private static final int NAME = 7;

  static Object early;
  static Object late;

  public static void main(String[] args) throws Exception {
    Rows.class.getDeclaredMethod(args[0]).invoke(null);
  }

  static int onEnter(int table) {
    return createEventTableRow(table);
  }

  static int woven(int table) {
    return onEnter(table);
  }

  static void columns() throws Exception {
    int table = createTable(CALLS);
    equal(CALLS.replace('|', '\n'), getEventTableDescription(table));

    int row = woven(table);
    setEventTableInt32Column(table, row, COUNT, -7);
    setEventTableLongColumn(table, row, SIZE, Long.MIN_VALUE + 1);
    setEventTableStringColumn(table, row, NAME, "caf\u00e9");
    Thread.sleep(20);
    // The closer's buffer is replayed before the creator's.
    runOn(new Thread(() -> closeEventTableRow(table, row, false, "failed")));

    int open = createEventTableRow(table);
    setEventTableStringColumn(table, open, NAME, null);
    setEventTableLongColumn(table, open, COUNT, 1);
    setEventTableInt32Column(table, open, 99, 1);
    closeEventTableRow(table, open, true, null);

    deleteEventTableRow(table, createEventTableRow(table));
    for (int never : new int[] {0, -1}) {
      setEventTableInt32Column(table, never, COUNT, 1);
      setEventTableLongColumn(table, never, SIZE, 1);
      setEventTableStringColumn(table, never, NAME, "x");
      closeEventTableRow(table, never, false, "x");
    }
    for (int unknown : new int[] {-8, 31, 127, 128}) {
      equal(0, createEventTableRow(unknown));
      equal(null, getEventTableDescription(unknown));
      setMinimumRecordedLastingEventTime(unknown, 1);
      setEventTableStringColumn(unknown, row, NAME, "x");
      closeEventTableRow(unknown, row, false, "x");
      deleteEventTableRow(unknown, row);
    }

    int brief = createTable("Brief|2|uptime_ns|1|uptime_ns.end|1");
    setMinimumRecordedLastingEventTime(brief, Integer.MAX_VALUE);
    closeEventTableRow(brief, createEventTableRow(brief), false, null);
  }

  static void manyThreads() throws Exception {
    int table = createTable(CALLS);
    List<Thread> threads = new ArrayList<>();
    for (int i = 0; i < 6; i++) {
      String name = "writer" + i;
      Runnable writer = () -> {
        for (int count = 0; count < 3000; count++) {
          int row = createEventTableRow(table);
          setEventTableInt32Column(table, row, COUNT, count);
          setEventTableStringColumn(table, row, NAME, name + '/' + count);
          closeEventTableRow(table, row, false, null);
        }
      };
      threads.add(i < 3 ? new Thread(writer, name) : virtualIfPossible(writer, name));
    }
    threads.forEach(Thread::start);
    // Captures replay the buffers under the writers' hands, and collect strings.
    for (int i = 0; i < 3; i++) {
      equal(null, captureSnapshot("meanwhile.tmp", 0, 0));
    }
    for (Thread thread : threads) {
      thread.join();
    }
  }

  private static Thread virtualIfPossible(Runnable body, String name) throws Exception {
    try {
      Object builder = Thread.class.getMethod("ofVirtual").invoke(null);
      return (Thread) Class.forName("java.lang.Thread$Builder")
          .getMethod("unstarted", Runnable.class)
          .invoke(builder, body);
    } catch (NoSuchMethodException e) {
      return new Thread(body, name);
    }
  }

  static void limit() {
    int table = createTable(CALLS);
    int last = -1;
    for (int i = 0; i < 1000; i++) {
      last = createEventTableRow(table);
      closeEventTableRow(table, last, false, null);
    }
    equal(0, last);
  }

  static void clearing() {
    int top = createTable("Top|1|uptime_ns|1");
    int below = createTable("Below|2|uptime_ns|1|" + top + "|3");
    int other = createTable("Other|1|uptime_ns|1");
    equal("Top\nOther", getTopEventTableNames());
    for (int table : new int[] {top, below, other}) {
      createEventTableRow(table);
    }
    clearEventTables("Top\nMissing");
    createEventTableRow(below);
  }

  static void messages() throws Exception {
    int table = createTable(CALLS);
    messageToTable("category", "message", "detail");
    message("Done", "");
    runOn(new Thread(() -> {
      createEventTableRow(table);
      messageToTable("agent", "thread", "");
    }, "ZFXAgent-Test"));
  }

  static void propertiesAndGenerations() {
    equal(0, getStrID(null));
    equal(getStrID("text"), setProperty("text", "first"));
    setProperty("text", "second");
    setProperty("none", null);
    setPropertyByRecordIndex(findPropertyRecordIndex(setProperty("number", null)), -42);
    equal(-1, findPropertyRecordIndex(getStrID("no property")));

    early = new Object();
    advanceGeneration("abc");
    // HotSpot's walk also tags the filler of this thread's allocation buffer, and the next object takes its address.
    late = new Object();
    late = new Object();
    equal(null, captureSnapshot("heap.snapshot", 0, 1));
  }

  static void badArguments() {
    printFailure(() -> messageToTable(null, "", ""));
    printFailure(() -> messageToTable("", "", null));
    printFailure(() -> setPropertyByRecordIndex(-1, 1));
    printFailure(() -> setPropertyByRecordIndex(Integer.MAX_VALUE, 1));

    equal(-3, createEventTable(null, null));
    clearEventTables(null);
    advanceGeneration(null);
    setProperty(null, null);
    equal(-8, createTable("Loop|2|uptime_ns|1|33|3"));
    int last = 0;
    for (int id; (id = createTable(CALLS)) != -1;) {
      last = id;
    }
    equal(127, last);
  }

  static void noRoomForMessages() {
    while (createTable(CALLS) != -1) {
    }
    message("Only", "logged");
    message("Only", "logged");
  }

  static void withoutAgent() {
    System.loadLibrary("mirevantor");
    Runnable[] calls = {()
                            -> createTable(CALLS),
        ()
            -> getEventTableDescription(32),
        ()
            -> getTopEventTableNames(),
        ()
            -> setMinimumRecordedLastingEventTime(32, 1),
        ()
            -> createEventTableRow(32),
        ()
            -> setEventTableInt32Column(32, 1, 1, 1),
        ()
            -> messageToTable("", "", ""),
        ()
            -> clearEventTables(""),
        ()
            -> getStrID(""),
        ()
            -> setProperty("", ""),
        ()
            -> findPropertyRecordIndex(1),
        ()
            -> setPropertyByRecordIndex(1, 1),
        () -> advanceGeneration(""), () -> objectGetID(""), () -> writeTables(-1, 1, null)};
    for (Runnable call : calls) {
      printFailure(call);
    }
    message("Only", "logged");
  }
}
