package classes;

import java.lang.reflect.Method;

/** For each named class, prints what its {@code static int run(int)} makes of 0 to 3. */
public final class CallEach {
  public static void main(String[] classNames) throws Exception {
    for (String name : classNames) {
      Method run = Class.forName(name).getMethod("run", int.class);
      System.out.print(name + ":");
      for (int argument = 0; argument < 4; argument++) System.out.print(" " + run.invoke(null, argument));
      System.out.println();
    }
  }
}
