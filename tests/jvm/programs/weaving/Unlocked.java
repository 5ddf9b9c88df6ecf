package weaving;

import static weaving.Calls.*;

import com.quorvex.probes.*;
import java.lang.reflect.InvocationTargetException;

/**
 * For each named class, calls {@code new X().call(5)}, whose probe throws as the call returns, and prints what the
 * caller got, what the probe heard and whether the object is still locked.
 */
public final class Unlocked {
  static final class FromProbe extends RuntimeException {
    FromProbe() {
      super("from the probe");
    }
  }

  @MethodPattern("made.*:call(int)")
  public static final class Probe {
    public static void onReturn(@ReturnValue int value) {
      throw new FromProbe();
    }

    public static void onUncaughtException(@ThrownException Throwable thrown) {
      note(thrown.getClass().getSimpleName());
    }
  }

  public static void main(String[] classNames) throws Exception {
    register(Probe.class);
    for (String name : classNames) {
      Object made = Class.forName(name).getConstructor().newInstance();
      String outcome;
      try {
        outcome = "returned " + made.getClass().getMethod("call", int.class).invoke(made, 5);
      } catch (InvocationTargetException e) {
        outcome = e.getCause().toString();
      }
      System.out.println(name + ": " + outcome + " " + take() + " locked " + Thread.holdsLock(made));
    }
  }
}
