package weaving;

import java.io.IOException;
import java.io.InputStream;

/**
 * Defines each named class of the class path in a loader that takes only java.* from elsewhere, as an OSGi bundle's
 * does, and in one that takes the rest from its parent; prints {@code new X().call(5)} for each, made by reflection
 * before anything else of the class runs.
 */
public final class Bundled {
  static final class OwnLoader extends ClassLoader {
    private final boolean myIsIsolated;

    OwnLoader(boolean isolated) {
      super(Bundled.class.getClassLoader());
      myIsIsolated = isolated;
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      synchronized (getClassLoadingLock(name)) {
        Class<?> type = findLoadedClass(name);
        if (type != null)
          return type;
        if (name.startsWith("made.")) {
          try (InputStream in = getParent().getResourceAsStream(name.replace('.', '/') + ".class")) {
            byte[] bytes = in.readAllBytes();
            return defineClass(name, bytes, 0, bytes.length);
          } catch (IOException e) {
            throw new ClassNotFoundException(name, e);
          }
        }
        if (myIsIsolated && !name.startsWith("java."))
          throw new ClassNotFoundException(name);
        return super.loadClass(name, resolve);
      }
    }
  }

  public static void main(String[] classNames) throws Exception {
    for (boolean isolated : new boolean[] {true, false}) {
      ClassLoader loader = new OwnLoader(isolated);
      for (String name : classNames) {
        Class<?> type = loader.loadClass(name);
        Object result = type.getMethod("call", int.class).invoke(type.getConstructor().newInstance(), 5);
        System.out.println(name + (isolated ? " isolated " : " delegating ") + result);
      }
    }
  }
}
