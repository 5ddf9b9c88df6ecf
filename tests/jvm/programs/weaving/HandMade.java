package weaving;

import static weaving.Calls.*;

import com.quorvex.probes.*;
import java.io.Serializable;

/** For each named class, prints the result of {@code new X().call(5)} and what the probe heard. */
public final class HandMade {
  @MethodPattern("made.*:*(*)")
  public static final class Probe {
    public static void onEnter(@ClassRef Class<?> type, @MethodName String name) {
      note(name);
    }

    public static void onExit(
        @This Serializable self, @Param(1) int first, @MethodTimeMs long time, @ReturnValue Object value) {
      if (value != null)
        note(self != null, first, value);
    }
  }

  public static void main(String[] classNames) throws Exception {
    register(Probe.class);
    for (String name : classNames) {
      Class<?> type = Class.forName(name);
      Object result = type.getMethod("call", int.class).invoke(type.getConstructor().newInstance(), 5);
      System.out.println(name + " " + result + " " + take());
    }
  }
}
