package security;

/** What the probes of this package listen to, one method each. */
public final class Target {
  private Target() {}

  public static int woven(int value) {
    return value + 1;
  }

  public static int named(int value) {
    return value + 2;
  }

  public static int escaping(int value) {
    return value + 3;
  }

  public static int listened(int value) {
    return value + 4;
  }

  public static int overheard(int value) {
    return value + 5;
  }
}
