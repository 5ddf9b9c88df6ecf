package weaving;

import com.quorvex.probes.InstanceOf;
import com.quorvex.probes.MethodPattern;

/**
 * Defines {@link Shape} in a loader of its own, which delegates every other name to its parent; prints what it
 * computes. With the argument "probe", a probe of Shape's methods whose receiver must be a Shape is registered first;
 * with "square", one whose receiver must be a Square, a subclass that the loader also defines.
 */
public final class SelfType {
  // Not Shape.class, which would load it here too.
  private static final String SHAPE = "weaving.SelfType$Shape";

  @MethodPattern("weaving.SelfType$Shape:area()")
  @InstanceOf(SHAPE)
  public static final class Probe {
    public static void onEnter() {}
  }

  /** Its type is a subclass of Shape, which the loader can define only after Shape. */
  @MethodPattern("weaving.SelfType$Shape:area()")
  @InstanceOf("weaving.SelfType$Square")
  public static final class SquareProbe {
    public static void onEnter() {}
  }

  /** The same in the application's own loader. */
  @MethodPattern("weaving.SelfType$Plain:area()")
  @InstanceOf("weaving.SelfType$PlainSquare")
  public static final class PlainProbe {
    public static void onEnter() {}
  }

  public static class Plain {
    public int area() {
      return 6 * 7;
    }
  }

  public static final class PlainSquare extends Plain {}

  public static class Shape {
    public int area() {
      return 6 * 7;
    }
  }

  public static final class Square extends Shape {
    @Override
    public int area() {
      return 7 * 7;
    }
  }

  static final class ShapeLoader extends DefiningLoader {
    static {
      registerAsParallelCapable();
    }

    ShapeLoader() {
      super(SelfType.class.getClassLoader());
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (!name.equals(SHAPE) && !name.equals("weaving.SelfType$Square"))
        return super.loadClass(name, resolve);
      return defineHere(name);
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("plain")) {
      Calls.register(PlainProbe.class);
      System.out.println("Shape: " + new Plain().area());
      return;
    }
    if (args.length > 0)
      Calls.register(args[0].equals("probe") ? Probe.class : SquareProbe.class);
    Class<?> shape = new ShapeLoader().loadClass(SHAPE);
    Object instance = shape.getConstructor().newInstance();
    System.out.println("Shape: " + shape.getMethod("area").invoke(instance));
    if (args.length > 0 && args[0].equals("probe"))
      Calls.awaitWoven(shape);
  }
}
