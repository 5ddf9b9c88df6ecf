package traced;

import static traced.Support.*;

import com.quorvex.runtime.Callback;

/** Traces and then counts fib(20), with calls before, between and after that no mode may see. */
public final class Calls {
  public static void main(String[] args) throws Exception {
    if (args.length > 1) {
      ourSink = loadApart(args[1]);
    }
    if (args.length > 0) {
      System.out.println("ready");
      System.in.read();
    }
    fib(15);
    startCpu(TRACING, EVERY_CALL);
    runOn("fresh", () -> fib(20));
    twoSites();
    runOn("ZFXAgent-Unseen", () -> fib(5));
    stopCpu();
    fib(15);
    capture("traced");

    String refusal = Callback.startCpuProfiling(CALL_COUNTING, null);
    System.out.println("counting: " + refusal);
    fib(10);
    Callback.clearCpuData();
    fib(20);
    stopCpu();
    fib(15);
    capture("counted");
  }

  /** In a loader that finds no other class of the tests. */
  private static Class<?> loadApart(String classFile) throws Exception {
    byte[] bytes = ClassLoader.getSystemResourceAsStream(classFile).readAllBytes();
    return new ClassLoader(null) { final Class<?> defined = defineClass(null, bytes, 0, bytes.length); }.defined;
  }

  private static void twoSites() {
    for (int i = 0; i < 3; i++) {
      callee(i == 0);
    }
    callee(true);
  }

  private static void callee(boolean printsLine) {
    if (printsLine) {
      StackTraceElement caller = new Throwable().getStackTrace()[1];
      System.out.println(caller.getFileName() + " " + caller.getLineNumber());
    }
  }
}
