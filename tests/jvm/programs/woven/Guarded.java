package woven;

import weaving.Calls;

/**
 * Registers {@link Heard}, then puts a security manager in force, as a program that runs code it does not trust does,
 * calls {@link Work} 500 times and prints how many calls the probe heard. Needs -Djava.security.manager=allow.
 */
public final class Guarded {
  private static final int CALLS = 500;

  @SuppressWarnings("removal")
  public static void main(String[] args) {
    Calls.register(Heard.class);
    Work work = new Work();
    System.setSecurityManager(new SecurityManager());
    int sum = 0;
    for (int i = 0; i < CALLS; i++) sum += work.applyAsInt(i);
    System.out.println("sum " + sum + " heard " + Heard.count());
  }
}
