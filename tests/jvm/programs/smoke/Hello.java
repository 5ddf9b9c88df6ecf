package smoke;

/** Greets, and exits with the code given as its argument, if any. */
public final class Hello {
  public static void main(String[] args) {
    System.out.println("Hello");
    if (args.length > 0) {
      System.exit(Integer.parseInt(args[0]));
    }
  }
}
