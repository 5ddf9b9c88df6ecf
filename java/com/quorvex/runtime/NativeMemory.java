package com.quorvex.runtime;

import java.lang.reflect.Field;

/** The way to the library's counters, which instrumented code knows by their addresses. */
final class NativeMemory {
  /** The JDK's {@code sun.misc.Unsafe}, once {@link #open} has succeeded. */
  private static volatile Object ourUnsafe;

  private NativeMemory() {}

  /** Fails in a runtime image without the module jdk.unsupported. */
  static void open() throws ReflectiveOperationException {
    if (ourUnsafe == null) {
      Field instance = Class.forName("sun.misc.Unsafe").getDeclaredField("theUnsafe");
      instance.setAccessible(true);
      ourUnsafe = instance.get(null);
    }
  }
}
