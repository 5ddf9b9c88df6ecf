package security;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.atomic.AtomicInteger;

/** Counts the calls of {@link Target#woven}; registered from its class file. */
@MethodPattern("security.Target:woven(int)")
public final class Listening {
  static final AtomicInteger heard = new AtomicInteger();

  public static void onEnter() {
    heard.incrementAndGet();
  }
}
