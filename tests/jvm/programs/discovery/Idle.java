package discovery;

/** Runs until its standard input ends. */
public final class Idle {
  public static void main(String[] arguments) throws Exception {
    System.out.println("ready");
    System.in.readAllBytes();
  }
}
