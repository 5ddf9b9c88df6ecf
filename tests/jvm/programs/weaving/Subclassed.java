package weaving;

import com.quorvex.probes.MethodPattern;

/**
 * Calls {@link Base#v()} of the application's loader and of a loader that defines Base and its probe itself; prints
 * what it computes. With the argument "probe", the probe of that method, a subclass of Base, is registered first by
 * name, so that the JVM loads it only after Base; it notes each call once both are woven.
 */
public final class Subclassed {
  private static final String BASE = "weaving.Subclassed$Base";
  private static final String PROBE = "weaving.Subclassed$BaseProbe";

  public static class Base {
    public int v() {
      return 6 * 7;
    }
  }

  @MethodPattern("weaving.Subclassed$Base:v()")
  public static class BaseProbe extends Base {
    public static void onEnter() {
      Calls.note("v");
    }
  }

  /** Defines Base and its probe from its parent's class path, and takes everything else from the parent. */
  static final class ChildFirstLoader extends DefiningLoader {
    static {
      registerAsParallelCapable();
    }

    ChildFirstLoader() {
      super(Subclassed.class.getClassLoader());
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      return name.equals(BASE) || name.equals(PROBE) ? defineHere(name) : super.loadClass(name, resolve);
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("probe"))
      Calls.registerByName(PROBE);
    System.out.println("application: " + new Base().v());
    Class<?> base = new ChildFirstLoader().loadClass(BASE);
    Object child = base.getConstructor().newInstance();
    System.out.println("child first: " + base.getMethod("v").invoke(child));
    // Both classes were defined before their loaders had answered: the probe hears them once they are woven.
    Calls.take();
    Calls.awaitWoven(Base.class, base);
    new Base().v();
    base.getMethod("v").invoke(child);
    System.out.println("probe: " + Calls.take());
  }
}
