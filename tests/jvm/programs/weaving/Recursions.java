package weaving;

import java.util.Arrays;

/**
 * Initializers that run code of a class before its own initializer: that of its superclass, or of an interface with a
 * default method, calls back into it. Each named case runs in a loader that takes only the JDK's classes from
 * elsewhere, as an OSGi bundle's does, and in one that takes the rest from its parent; its result() is called by
 * reflection, often enough for the JDK to generate an accessor for it, and printed. With "probe" before the cases,
 * {@link RecursionsProbe} is registered first.
 */
public final class Recursions {
  private static final String PREFIX = "weaving.Recursions$";
  private static final int CALLS = 30;

  public static class Base {
    public static final Base DEFAULT = new Derived();

    public int value() {
      return Integer.parseInt("1");
    }
  }

  public static class Derived extends Base {
    private final String myName;

    public Derived() {
      myName = String.valueOf(1234567);
    }

    @Override
    public int value() {
      return myName.length() * 6;
    }

    public static String result() {
      return "value " + DEFAULT.value();
    }
  }

  public static class CallingBase {
    static {
      CalledSub.hello();
    }
  }

  public static class CalledSub extends CallingBase {
    static int calls;

    static void hello() {
      calls += Integer.parseInt("1");
    }

    public static String result() {
      return "calls " + calls;
    }
  }

  public interface Maker {
    Object MADE = Made.make();

    default int seven() {
      return Integer.parseInt("7");
    }
  }

  public static class Made implements Maker {
    static Object make() {
      return String.valueOf("made");
    }

    public static String result() {
      return "made " + MADE + " " + new Made().seven();
    }
  }

  public static void main(String[] args) throws Exception {
    boolean probe = args.length > 0 && args[0].equals("probe");
    if (probe)
      Calls.register(RecursionsProbe.class);
    String[] cases = Arrays.copyOfRange(args, probe ? 1 : 0, args.length);
    for (boolean isolated : new boolean[] {true, false}) {
      for (String name : cases) {
        Class<?> type = new PrefixLoader(PREFIX, isolated).loadClass(PREFIX + name);
        Object result = null;
        for (int i = 0; i < CALLS; i++) result = type.getMethod("result").invoke(null);
        System.out.println(name + (isolated ? " isolated: " : " delegating: ") + result);
      }
    }
  }
}
