package security;

/** What the reflection natives reach, past Java's access checks. */
final class Secret {
  private static Object value = "hidden";
  private static long number = 7;
  private static int count = 3;

  private Secret() {}

  private static Object reveal() {
    return "revealed";
  }

  private static Object echo(Object argument) {
    return argument;
  }

  static Object value() {
    return value;
  }
}
