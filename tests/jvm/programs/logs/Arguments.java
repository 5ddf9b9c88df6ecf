package logs;

/** Prints its arguments, one a line. */
public final class Arguments {
  public static void main(String[] args) {
    for (String argument : args) {
      System.out.println(argument);
    }
  }
}
