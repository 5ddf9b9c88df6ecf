package weaving;

/**
 * Defines each named class of the class path in a loader that takes only java.* from elsewhere, as an OSGi bundle's
 * does, and in one that takes the rest from its parent; prints {@code new X().call(5)} for each, made by reflection
 * before anything else of the class runs.
 */
public final class Bundled {
  public static void main(String[] classNames) throws Exception {
    Class<?>[] delegated = new Class<?>[ classNames.length ];
    for (boolean isolated : new boolean[] {true, false}) {
      ClassLoader loader = new PrefixLoader("made.", isolated);
      for (int i = 0; i < classNames.length; i++) {
        Class<?> type = loader.loadClass(classNames[i]);
        Object result = type.getMethod("call", int.class).invoke(type.getConstructor().newInstance(), 5);
        System.out.println(classNames[i] + (isolated ? " isolated " : " delegating ") + result);
        delegated[i] = type;
      }
    }
    // Those of the loader that reaches what the woven code calls.
    Calls.awaitWoven(delegated);
  }
}
