package lifecycle;

public final class LateTarget {
  public static void work() {}
}
