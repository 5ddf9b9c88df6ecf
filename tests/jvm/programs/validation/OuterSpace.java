package validation;

/** Holds no probe, and its name begins with that of a class that does. */
public final class OuterSpace {
  static class Helper {}
}
