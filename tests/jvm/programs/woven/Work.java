package woven;

import java.util.function.IntUnaryOperator;

/**
 * The class that the programs' loaders each define for themselves and call often. It needs nothing outside java.*, so
 * a loader that answers no other name runs it as well as any, and the program never loads it from its own class path.
 */
public final class Work implements IntUnaryOperator {
  @Override
  public int applyAsInt(int value) {
    return value % 7;
  }
}
