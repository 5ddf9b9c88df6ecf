package woven;

/** Asks what java.base reads and opens to the program, as a framework that checks its reflection first does. */
public final class Reads {
  public static void main(String[] args) {
    Module javaBase = Object.class.getModule();
    Module program = Reads.class.getModule();
    try {
      javaBase.canRead(program);
      System.out.println("java.lang open to the program: " + javaBase.isOpen("java.lang", program));
    } catch (LinkageError e) {
      System.out.println("thrown " + e);
    }
  }
}
