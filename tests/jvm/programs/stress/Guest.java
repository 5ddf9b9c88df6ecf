package stress;

import java.util.function.UnaryOperator;

/** Defined again and again by {@link Guests}. It does a little of everything that the agent records. */
public final class Guest extends RuntimeException implements UnaryOperator<Object> {
  private static final long serialVersionUID = 1;

  /** Answers a new object of this class. */
  @Override
  public Object apply(Object waitMs) {
    try {
      pause((Integer) waitMs);
      throw new Guest();
    } catch (Guest | InterruptedException thrown) {
      return thrown;
    }
  }

  private synchronized void pause(int ms) throws InterruptedException {
    if (ms > 0) {
      wait(ms);
    }
  }
}
