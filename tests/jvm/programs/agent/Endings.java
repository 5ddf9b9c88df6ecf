package agent;

/** Ends in the way that its argument names. */
public final class Endings {
  public static void main(String[] args) throws Exception {
    switch (args[0]) {
      case "exception" -> throw new IllegalStateException("uncaught");
      case "overflow" -> exitAtEndOfStack();
      case "daemons" -> exitAmidThreadStarts();
      default -> throw new IllegalArgumentException(args[0]);
    }
  }

  private static void exitAtEndOfStack() {
    // Halting takes few frames, and so succeeds where there is no room for more.
    Runtime runtime = Runtime.getRuntime();
    runtime.removeShutdownHook(new Thread());
    try {
      Class.forName("java.lang.Shutdown");
    } catch (ClassNotFoundException e) {
      throw new AssertionError(e);
    }
    descend(runtime);
  }

  private static void descend(Runtime runtime) {
    try {
      descend(runtime);
    } catch (StackOverflowError e) {
      runtime.halt(7);
    }
  }

  private static void exitAmidThreadStarts() throws InterruptedException {
    for (int i = 0; i < 4; i++) {
      Thread starter = new Thread(() -> {
        while (true) {
          Thread shortLived = new Thread(() -> {});
          shortLived.start();
          try {
            shortLived.join();
          } catch (InterruptedException e) {
            return;
          }
        }
      });
      starter.setDaemon(true);
      starter.start();
    }
    Thread.sleep(200);
    System.exit(5);
  }
}
