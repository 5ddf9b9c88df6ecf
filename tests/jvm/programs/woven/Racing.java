package woven;

import com.quorvex.runtime.Callback;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicLong;
import weaving.Calls;

/**
 * Two threads of the program each register a probe of their own at the same moment, call its class a few times and
 * unregister it again, round after round: prints the rounds in which a probe missed a call that was made while it was
 * registered.
 */
public final class Racing {
  private static final int ROUNDS = 100;
  private static final int CALLS = 10;

  public static final class TargetA implements Runnable {
    @Override
    public void run() {}
  }

  public static final class TargetB implements Runnable {
    @Override
    public void run() {}
  }

  public static void main(String[] args) throws Exception {
    CyclicBarrier together = new CyclicBarrier(2);
    List<String> missed = new ArrayList<>();
    Thread a = new Thread(() -> race(together, RacingProbeA.class, RacingProbeA.calls, new TargetA(), "A", missed));
    Thread b = new Thread(() -> race(together, RacingProbeB.class, RacingProbeB.calls, new TargetB(), "B", missed));
    a.start();
    b.start();
    a.join();
    b.join();
    System.out.println("rounds that missed calls: " + missed);
  }

  private static void race(
      CyclicBarrier together, Class<?> probe, AtomicLong calls, Runnable target, String name, List<String> missed) {
    try {
      for (int round = 0; round < ROUNDS; round++) {
        together.await();
        Calls.register(probe);
        long before = calls.get();
        for (int i = 0; i < CALLS; i++) target.run();
        if (calls.get() - before != CALLS) {
          synchronized (missed) {
            missed.add(name + round + ":" + (calls.get() - before));
          }
        }
        together.await();
        Callback.unregisterProbes(new String[] {probe.getName()});
      }
    } catch (Exception e) {
      throw new AssertionError(e);
    }
  }
}
