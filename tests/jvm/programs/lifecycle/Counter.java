package lifecycle;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.atomic.AtomicInteger;

/** Two probes that are switched as one. Together they count 11 for each call of a target. */
@MethodPattern("lifecycle.*Target:work()")
public final class Counter {
  public static final AtomicInteger COUNT = new AtomicInteger();

  public static void onEnter() {
    COUNT.addAndGet(1);
  }

  @MethodPattern("lifecycle.*Target:work()")
  public static final class Inner {
    public static void onReturn() {
      COUNT.addAndGet(10);
    }
  }
}
