package recording;

import static recording.Support.*;

import com.quorvex.runtime.Callback;

/** Blocks and waits for known times, with a snapshot after each step. Monitor profiling is on from the start. */
public final class Contention {
  static final class Door {}

  static final class Bell {}

  public static void main(String[] args) {
    Thread.currentThread().setName("owner");
    Door door = new Door();
    contend(Door.class);
    contend(door);
    contend(Door.class);
    runOn("waiter", Contention::waitTwice);
    capture("running");

    // This thread lives on, so its events are still in its buffer at the clearing and at the stop.
    waitTwice();
    Callback.clearMonitorData();
    waitTwice();
    Callback.stopMonitorProfiling();
    waitTwice();
    capture("stopped");

    Thread blocked;
    synchronized (door) {
      blocked = start("blocked", () -> enter(door));
      awaitState(blocked, Thread.State.BLOCKED);
      Callback.startMonitorProfiling();
    }
    join(blocked);
    Callback.stopMonitorProfiling();
    capture("restarted");
  }

  private static void contend(Object monitor) {
    Thread blocked;
    synchronized (monitor) {
      blocked = start("blocked", () -> enter(monitor));
      awaitState(blocked, Thread.State.BLOCKED);
      // The state changes before the agent is told, and has looked for the owner.
      sleep(500);
    }
    join(blocked);
  }

  private static void enter(Object monitor) {
    synchronized (monitor) {
      ourSink = monitor;
    }
  }

  static void waitTwice() {
    Bell bell = new Bell();
    synchronized (bell) {
      for (int i = 0; i < 2; i++) {
        uninterrupted(() -> bell.wait(10));
      }
    }
  }
}
