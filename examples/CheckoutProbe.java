import com.quorvex.probes.MethodPattern;
import com.quorvex.probes.OnEnterResult;
import com.quorvex.probes.Param;
import com.quorvex.probes.ThrownException;
import com.quorvex.runtime.Callback;

/** Records each call of Shop.checkout as a row: when, for whom, and how it ended. See docs/probes.md. */
@MethodPattern("Shop:checkout(String, int)")
public final class CheckoutProbe {
  private static final int TABLE = Callback.createEventTable("CheckoutProbe",
      String.join("\n", "Checkout", "5", "Customer", "2", "Items", "0", "uptime_ns", "1", "uptime_ns.end", "1",
          "exception_str", "2"));
  private static final int CUSTOMER = 0;
  private static final int ITEMS = 1;

  public static int onEnter(@Param(1) String customer, @Param(2) int items) {
    int row = Callback.createEventTableRow(TABLE);
    Callback.setEventTableStringColumn(TABLE, row, CUSTOMER, customer);
    Callback.setEventTableInt32Column(TABLE, row, ITEMS, items);
    return row;
  }

  public static void onExit(@OnEnterResult int row, @ThrownException Throwable thrown) {
    Callback.closeEventTableRow(TABLE, row, false, thrown == null ? null : thrown.toString());
  }
}
