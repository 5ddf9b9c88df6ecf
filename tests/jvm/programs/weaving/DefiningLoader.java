package weaving;

import java.io.IOException;
import java.io.InputStream;

/**
 * A loader that defines some classes of its parent's class path itself, as the loader of a bundle or a plug-in does.
 * It is parallel-capable, as such loaders mostly are; a subclass is only where it registers itself too.
 */
class DefiningLoader extends ClassLoader {
  static {
    registerAsParallelCapable();
  }

  DefiningLoader(ClassLoader parent) {
    super(parent);
  }

  /** Defines the class from the bytes that the parent would define it from, once. */
  Class<?> defineHere(String name) throws ClassNotFoundException {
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
