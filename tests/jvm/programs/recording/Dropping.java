package recording;

import static recording.Support.*;

/**
 * Rounds of a thread that allocates and ends, its objects then dropped and collected, and a snapshot after each
 * collection. Each end of such a thread logs how many records are in use.
 */
public final class Dropping {
  private static final int ROUNDS = 15;
  private static final int OBJECTS = 20_000;

  public static void main(String[] args) {
    for (int round = 0; round < ROUNDS; round++) {
      runOn("allocating", () -> {
        Object[] objects = new Object[OBJECTS];
        for (int i = 0; i < OBJECTS; i++) {
          objects[i] = new Object();
        }
        ourSink = objects;
      });
      ourSink = null;
      System.gc();
      capture("round" + round);
    }
  }
}
