package woven;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicLong;
import weaving.Calls;

/**
 * A program with two probes: {@link Watch}, of the JDK's reflection, whose callback takes a lock of the program's, as
 * one that writes to the program's log does, and {@link Heard}. One thread holds that lock while another makes the
 * first call of {@link Work}, then calls Work itself; the program prints how many calls each probe heard, or "stuck"
 * if a thread has not ended within 10 s.
 */
public final class WatchedReflection {
  static final Object LOG = new Object();

  @MethodPattern("java.lang.Class:getDeclaredMethods()")
  public static final class Watch {
    private static final AtomicLong calls = new AtomicLong();

    public static void onEnter() {
      synchronized (LOG) {
        calls.incrementAndGet();
      }
    }
  }

  public static void main(String[] args) throws Exception {
    Calls.register(Watch.class);
    Object.class.getDeclaredMethods();
    Calls.register(Heard.class);
    Work work = new Work();
    CountDownLatch locked = new CountDownLatch(1);
    Thread logging = new Thread(() -> {
      synchronized (LOG) {
        locked.countDown();
        Runs.await(locked, 300);
        work.applyAsInt(1);
  }
});
Thread other = new Thread(() -> {
  Runs.await(locked, 0);
  work.applyAsInt(2);
});
Runs.runToEnd(logging, other);
System.out.println(
    "heard " + Heard.count() + " calls of Work, and " + (Watch.calls.get() > 0 ? "some" : "no") + " reflection");
}
}
