import com.quorvex.runtime.Callback;

/** Registers CheckoutProbe from the archive that its argument names, and then does some business. */
public final class Shop {
  public static void main(String[] args) {
    Callback.addProbePath(args[0]);
    String errors = Callback.registerProbesByName(new String[] {"CheckoutProbe"});
    if (errors != null) {
      throw new IllegalStateException(errors);
    }

    checkout("Ada", 3);
    try {
      checkout("Grace", 0);
    } catch (IllegalArgumentException e) {
      System.out.println("Grace: " + e.getMessage());
    }
  }

  static void checkout(String customer, int items) {
    if (items == 0) {
      throw new IllegalArgumentException("empty basket");
    }
    System.out.println(customer + " buys " + items + " items");
  }
}
