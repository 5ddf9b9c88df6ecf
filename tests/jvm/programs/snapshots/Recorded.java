package snapshots;

import com.quorvex.runtime.Callback;
import java.util.concurrent.Semaphore;
import java.util.concurrent.locks.LockSupport;

/** Objects that the agent keeps records of. */
public final class Recorded {
  private static final long EXACT_STACKS = 2;

  static Object[] identified = {"only identified"};
  static long identifiedId;
  static Object[] ofEndedThread;
  static int[] ofLiveThread;
  static long ofLiveThreadId;

  public static String allocate() throws InterruptedException {
    identifiedId = Callback.objectGetID(identified);
    String refusal = Callback.startAllocationRecording(1, 0, EXACT_STACKS);

    Requests.startDaemon("ended", Recorded::makeHolder).join();
    Semaphore made = new Semaphore(0);
    Requests.startDaemon("live", () -> {
      makeNumbers();
      made.release();
      while (true) {
        LockSupport.park();
      }
    });
    made.acquire();

    ofEndedThread[0] = ofLiveThread;
    ofLiveThreadId = Callback.objectGetID(ofLiveThread);
    return refusal;
  }

  /** Ends so many threads that the agent frees the rows of the oldest. */
  public static String endManyThreads() throws InterruptedException {
    for (int i = 0; i < 512; i++) {
      Requests.startDaemon("brief", () -> {}).join();
    }
    return null;
  }

  // Larger than a thread's allocation buffer, so that a JVM which samples allocations cannot miss them.
  private static void makeHolder() {
    ofEndedThread = new Object[300_000];
  }

  private static void makeNumbers() {
    ofLiveThread = new int[300_000];
  }
}
