package weaving;

import com.quorvex.probes.*;

/** Probes for all methods, which between them need every kind of inserted code, and which change nothing. */
public final class Everywhere {
  /** Boxes nothing, so it can go into the core of the JDK too. */
  @MethodPattern({"*:*(*)", "java.lang.*:*(*)", "java.util.*:*(*)", "java.security.*:*(*)", "jdk.internal.*:*(*)",
      "sun.util.*:*(*)", "sun.nio.cs.*:*(*)"})
  @InstanceOf("java.io.Serializable")
  public static final class Tested {
    public static double onEnter(@Param(1) long first) {
      return first;
    }

    public static void onExit(@OnEnterResult double entered, @This Object self, @ReturnValue long value,
        @ThrownException Throwable thrown, @Param(1) String first, @Param(2) long second) {}
  }

  @MethodPattern("*:*(*)")
  public static final class Boxing {
    public static String onEnter(@Params Object[] params, @MethodName String name) {
      return name;
    }

    public static void onExit(@OnEnterResult String name, @Params Object[] params, @ReturnValue Object value,
        @ClassRef Class<?> type, @MethodSignature String signature, @MethodParameterTypes String types) {}
  }

  /** Woven over the other two. */
  @MethodPattern("*:*(*)")
  @InstanceOf("java.lang.Comparable")
  public static final class Timed {
    public static void onEnter(@Out @Params Object[] params) {}

    public static void onReturn(@MethodTimeMs long time, @Params Object[] params) {}

    public static void onUncaughtException(@This Object self) {}
  }

  @MethodPattern("*:*(*)")
  @DiscardThrownException
  public static final class Replacing {
    public static Object onExit(@ReturnValue Object value, @ThrownException Throwable thrown) {
      if (thrown != null)
        Replacing.<RuntimeException>rethrow(thrown);
      return value;
    }

    @SuppressWarnings("unchecked")
    private static <T extends Throwable> void rethrow(Throwable thrown) throws T {
      throw(T) thrown;
    }
  }
}
