package woven;

import java.util.function.IntFunction;

/** Answers no Thing, or fails, for a probe to replace the outcome of. */
public final class Maker implements IntFunction<Object> {
  public Thing make() {
    return null;
  }

  public Thing fail() {
    throw new IllegalStateException("failed");
  }

  @Override
  public Object apply(int which) {
    return which == 0 ? make() : fail();
  }
}
