package stress;

import com.quorvex.probes.*;
import com.quorvex.runtime.Callback;

/** Goes into classes that come and go, and into one that is always running. */
@MethodPattern({"stress.Guest:apply(*)", "stress.Load:contend()", "stress.Load:throwAndCatch()"})
public final class GuestProbe {
  static final int TABLE = Callback.createEventTable("stress/GuestProbe",
      String.join("\n", "Visits", "6", "Text", "2", "uptime_ns", "1", "uptime_ns.end", "1", "exception_str", "2",
          "thread", "0", "stack", "0"));
  private static final long ROWS = Callback.createObjectMap();

  public static int onEnter(@This Object self) {
    int row = Callback.createEventTableRow(TABLE);
    Callback.setEventTableStringColumn(TABLE, row, 0, Integer.toString(row));
    Callback.objectMapPut(ROWS, self, row, false, 0);
    return row;
  }

  public static void onExit(@OnEnterResult int row) {
    Callback.closeEventTableRow(TABLE, row, false, null);
  }
}
