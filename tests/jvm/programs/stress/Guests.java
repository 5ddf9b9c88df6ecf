package stress;

import static stress.Support.*;

import helpers.WovenBytes;
import java.lang.invoke.MethodHandles;
import java.lang.ref.Reference;
import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;
import java.util.function.UnaryOperator;

/** Copies of {@link Guest} that the next collection can unload. */
public final class Guests {
  private static final byte[] BYTES = classFile("Guest");

  static Class<?> inOwnLoader() {
    return new ClassLoader() { final Class<?> defined = defineClass("stress.Guest", BYTES, 0, BYTES.length); }.defined;
  }

  static Class<?> hidden() throws IllegalAccessException {
    return MethodHandles.lookup().defineHiddenClass(BYTES, true).lookupClass();
  }

  @SuppressWarnings("unchecked")
  static void visit(Class<?> type, int waitMs) throws ReflectiveOperationException {
    Object result = ((UnaryOperator<Object>) type.getConstructor().newInstance()).apply(waitMs);
    check(result.getClass() == type, result);
  }

  /** Runs guests on this thread, whose events stay in its buffer, and returns once they have all been unloaded. */
  public static void visitAndUnload() throws Exception {
    // The JVM reports no allocation of this thread before the sample point that it drew at its start.
    for (int i = 0; i < 256; i++) {
      ourSink = new byte[64 * 1024];
    }

    List<Reference<Class<?>>> gone = new ArrayList<>();
    for (int i = 0; i < 5; i++) {
      gone.add(visited(woven(inOwnLoader())));
      gone.add(visited(hidden()));
    }
    while (!gone.isEmpty()) {
      System.gc();
      gone.removeIf(type -> type.refersTo(null));
    }
  }

  /**
   * Where the test asks for it with -Dweaving.await=true, waits until the guest is woven: it comes before its new
   * loader has said that it reaches the agent, and is woven once the JVM has linked it.
   */
  private static Class<?> woven(Class<?> type) throws InterruptedException {
    if (Boolean.getBoolean("weaving.await")) {
      type.getDeclaredConstructors();
      WovenBytes.await(type, BYTES);
    }
    return type;
  }

  private static Reference<Class<?>> visited(Class<?> type) throws ReflectiveOperationException {
    visit(type, 30);
    return new WeakReference<>(type);
  }
}
