package traced;

import static traced.Support.*;

/**
 * A thread whose stack overflows in traced code, which it catches further up, then burns CPU with no traced call
 * before one last traced call.
 */
public final class Overflow {
  private static volatile long ourDepth;

  public static void main(String[] args) throws Exception {
    startCpu(TRACING, "adaptive=false");
    runOn("overflowing", Overflow::catcher);
    capture("end");
  }

  private static void catcher() {
    try {
      deeper();
    } catch (StackOverflowError expected) {
      ourDepth = 0;
    }
    burn(300);
    done();
  }

  private static void deeper() {
    ourDepth++;
    deeper();
  }

  private static void done() {
    for (int i = 0; i < 10; i++) {
      ourDepth += i;
    }
  }
}
