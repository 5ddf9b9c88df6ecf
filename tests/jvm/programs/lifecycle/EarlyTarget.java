package lifecycle;

public final class EarlyTarget {
  public static void work() {}
}
