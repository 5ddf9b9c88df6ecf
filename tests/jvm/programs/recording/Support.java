package recording;

import com.quorvex.runtime.Callback;

final class Support {
  static final long EXACT = 0x2;
  static final long SAMPLED = 0x2002;
  static final long COUNTING = 0x4002;

  static volatile Object ourSink;

  /** A JVM that starts to sample allocations misses some on the threads that are running, so tests use new ones. */
  static Thread start(String name, Runnable body) {
    Thread thread = new Thread(body, name);
    thread.setDaemon(true);
    thread.start();
    return thread;
  }

  static void runOn(String name, Runnable body) {
    join(start(name, body));
  }

  static void join(Thread thread) {
    uninterrupted(thread::join);
  }

  static void sleep(long ms) {
    uninterrupted(() -> Thread.sleep(ms));
  }

  static void awaitState(Thread thread, Thread.State state) {
    while (thread.getState() != state) {
      sleep(1);
    }
  }

  static void capture(String name) {
    capture(name, false);
  }

  static void capture(String name, boolean withHeap) {
    String error = Callback.captureSnapshot(name + ".snapshot", 0, withHeap ? 1 : 0);
    if (error != null) {
      throw new AssertionError(error);
    }
  }

  interface Blocking {
    void run() throws InterruptedException;
  }

  static void uninterrupted(Blocking body) {
    try {
      body.run();
    } catch (InterruptedException e) {
      throw new AssertionError(e);
    }
  }
}
