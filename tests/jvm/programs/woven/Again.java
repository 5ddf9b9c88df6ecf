package woven;

import com.quorvex.runtime.Callback;
import weaving.Calls;

/**
 * Registers {@link Heard}, unregisters it and registers it again, 20 times, with 50 calls of {@link Work} while it is
 * registered and 50 while it is not; prints how many the probe heard, and how many classes of the agent's in java.lang
 * the JVM has after the last time that it lacked after the first.
 */
public final class Again {
  private static final int TIMES = 20;
  private static final int CALLS = 50;

  public static void main(String[] args) throws Exception {
    Work work = new Work();
    Runs runs = new Runs();
    int first = 0;
    for (int i = 0; i < TIMES; i++) {
      Calls.register(Heard.class);
      runs.call(work, CALLS);
      Callback.unregisterProbes(new String[] {Heard.class.getName()});
      runs.call(work, CALLS);
      if (i == 0)
        first = forwarders();
    }
    runs.report(true);
    System.out.println("classes added by the later registrations: " + (forwarders() - first));
  }

  static int forwarders() {
    int forwarders = 0;
    for (String kind : new String[] {"Callback", "Probe"}) {
      for (int i = 0; i < 1000; i++) {
        try {
          Class.forName("java.lang.Mirevantor$" + kind + i, false, null);
          forwarders++;
        } catch (ClassNotFoundException e) {
          // not one of them
        }
      }
    }
    return forwarders;
  }
}
