package weaving;

import java.io.IOException;
import java.io.InputStream;

/**
 * Defines the classes of its parent's class path whose names begin with a prefix itself. Isolated, it takes only the
 * JDK's classes from elsewhere, as an OSGi bundle's loader does (the JDK's generated reflective accessors need their
 * superclasses); else it takes the rest from its parent.
 */
final class PrefixLoader extends ClassLoader {
  static {
    registerAsParallelCapable();
  }

  private final String myPrefix;
  private final boolean myIsIsolated;

  PrefixLoader(String prefix, boolean isolated) {
    super(PrefixLoader.class.getClassLoader());
    myPrefix = prefix;
    myIsIsolated = isolated;
  }

  @Override
  protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
    synchronized (getClassLoadingLock(name)) {
      Class<?> type = findLoadedClass(name);
      if (type != null)
        return type;
      if (name.startsWith(myPrefix)) {
        try (InputStream in = getParent().getResourceAsStream(name.replace('.', '/') + ".class")) {
          byte[] bytes = in.readAllBytes();
          return defineClass(name, bytes, 0, bytes.length);
        } catch (IOException e) {
          throw new ClassNotFoundException(name, e);
        }
      }
      if (myIsIsolated && !name.startsWith("java.") && !name.startsWith("jdk.internal.reflect."))
        throw new ClassNotFoundException(name);
      return super.loadClass(name, resolve);
    }
  }
}
