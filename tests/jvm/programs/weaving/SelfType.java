package weaving;

import com.quorvex.probes.InstanceOf;
import com.quorvex.probes.MethodPattern;
import java.io.IOException;
import java.io.InputStream;

/**
 * Defines {@link Shape} in a loader of its own, which delegates every other name to its parent; prints what it
 * computes. With the argument "probe", a probe of Shape's methods whose receiver must be a Shape is registered first.
 */
public final class SelfType {
  // Not Shape.class, which would load it here too.
  private static final String SHAPE = "weaving.SelfType$Shape";

  @MethodPattern("weaving.SelfType$Shape:area()")
  @InstanceOf(SHAPE)
  public static final class Probe {
    public static void onEnter() {}
  }

  public static class Shape {
    public int area() {
      return 6 * 7;
    }
  }

  static final class ShapeLoader extends ClassLoader {
    ShapeLoader() {
      super(SelfType.class.getClassLoader());
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (!name.equals(SHAPE))
        return super.loadClass(name, resolve);
      synchronized (getClassLoadingLock(name)) {
        Class<?> type = findLoadedClass(name);
        if (type != null)
          return type;
        try (InputStream in = getParent().getResourceAsStream(name.replace('.', '/') + ".class")) {
          byte[] bytes = in.readAllBytes();
          return defineClass(name, bytes, 0, bytes.length);
        } catch (IOException e) {
          throw new ClassNotFoundException(name, e);
        }
      }
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("probe"))
      Calls.register(Probe.class);
    Class<?> shape = new ShapeLoader().loadClass(SHAPE);
    Object instance = shape.getConstructor().newInstance();
    System.out.println("Shape: " + shape.getMethod("area").invoke(instance));
  }
}
