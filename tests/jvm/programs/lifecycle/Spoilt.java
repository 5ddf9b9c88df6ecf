package lifecycle;

/** Classes that a real application has among its loaded ones, and that the JVM refuses to retransform. */
final class Spoilt {
  static final class UninitialisableTarget {
    static final int VALUE = Integer.parseInt("none");

    public static void work() {}
  }

  /** Its verification needs {@link Absent}. */
  static final class UnlinkableTarget {
    public static void work() {
      throw new Absent();
    }
  }

  @SuppressWarnings("serial")
  static final class Absent extends RuntimeException {}
}
