package agent;

import static com.quorvex.runtime.Callback.*;

import java.lang.ref.WeakReference;

/** Checks the natives that report on the process, and prints the answers that depend on the options. */
public final class Status {
  private static final int LIVE_PHASE = 4;

  public static void main(String[] args) throws Exception {
    assert getPhase() == LIVE_PHASE && !isIBM();
    registerProcessExitListener(1, 1);
    assert getExitedProcesses() == null && getProcessID(1) == 0;
    if (System.getenv("MIREVANTOR_TEST_EMULATED") == null) { // The emulator makes up these figures.
      assert getProcessMemoryUsage() > getProcessPhysicalMemoryUsage() && getProcessPhysicalMemoryUsage() > 1 << 20;
    }
    assert getProcessCpuTimeNs(true) < getProcessCpuTimeNs(false);
    assert getFrozenThreadsImpl(0).length == 0 && getNativeAllocationCounterResult() == 0;
    assert getDatabaseStatistics().startsWith("string               records=");
    clocks();
    skippedThreads();

    WeakReference<Object> garbage = new WeakReference<>(new Object());
    System.out.printf("status=%x capabilities=%x period=%d forced=%b collected=%b%n", getStatus(), getCapabilities(),
        getTelemetryPeriodMs(), forceGarbageCollectionJVMTI(), garbage.get() == null);

    messageToLogFile("only logged");
    messageToStdout("to stdout");
    messageToStderr("to stderr");
    message("Category", "text");
    message("Lonely category", null);
  }

  private static void clocks() throws InterruptedException {
    long uptime = getUptimeMs();
    long tracingTime = getTimeNsForTracing();
    Thread.sleep(20);
    assert getUptimeMs() - uptime >= 15 && getTimeNsForTracing() - tracingTime >= 15_000_000;

    long day = 86_400_000;
    correctUptimeMs(day);
    correctUptimeMs(1);
    assert getUptimeMs() >= day && getUptimeMs() < 2 * day;
  }

  private static void skippedThreads() throws InterruptedException {
    boolean[] skipped = {false};
    Thread own = new Thread(() -> skipped[0] = shouldSkipThread(), "ZFXAgent-Test");
    own.start();
    own.join();
    assert skipped[0] && !shouldSkipThread();
  }
}
