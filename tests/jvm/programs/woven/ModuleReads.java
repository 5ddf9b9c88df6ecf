package woven;

/** Asks java.base whether it reads this class's module, which must answer, whatever the agent has woven. */
public final class ModuleReads {
  public static void main(String[] args) {
    Object.class.getModule().canRead(ModuleReads.class.getModule());
    System.out.println("answered");
  }
}
