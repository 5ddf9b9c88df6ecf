package security;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.atomic.AtomicInteger;

/** Counts the calls of {@link Target#named}; registered by its name. */
@MethodPattern("security.Target:named(int)")
public final class NamedListening {
  static final AtomicInteger heard = new AtomicInteger();

  public static void onEnter() {
    heard.incrementAndGet();
  }
}
