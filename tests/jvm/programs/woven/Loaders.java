package woven;

import static java.nio.charset.StandardCharsets.ISO_8859_1;

import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.List;
import java.util.function.IntUnaryOperator;
import weaving.Calls;

/**
 * Defines {@link Work} in loaders of the shape that the first argument names, and calls each from its definition on.
 * With "probe" second, a probe of Work is registered before the first loader, or for "late", between the calls.
 * <ul>
 *   <li>inner: a run-time compiler's loader of one compiled class ({@link InnerLoader});
 *   <li>child-first: a parent-last loader that is not parallel-capable ({@link Unregistered});
 *   <li>child-first-registered: a subclass of it that registers, which the JDK ignores;
 *   <li>synchronized: a parallel-capable one whose loadClass is synchronized;
 *   <li>webapps: 200 parallel-capable parent-last loaders, one after the other, 200 calls to each while the next
 *       are made;
 *   <li>stuck: five loaders that never answer a name outside their own ({@link Stuck}), then one that does;
 *   <li>stuck-among: one such loader among four that answer, all made at once;
 *   <li>exiting: a loader that ends the JVM when asked for a name outside its own ({@link Exiting});
 *   <li>plugin: a plug-in's loader with its own older copy of the probe's class ({@link Plugin}); prints no count of
 *       what the probe heard;
 *   <li>late: a stuck loader, whose Work gets 500 calls before the probe is registered and 500 after;
 *   <li>retransformed: a stuck loader, whose Work another agent retransforms between its first 500 calls and the
 *       next.
 * </ul>
 */
public final class Loaders {
  private static final int CALLS = 500;
  private static final int WEBAPPS = 200;
  private static final ClassLoader PROGRAM = Loaders.class.getClassLoader();
  private static final URL[] PROGRAM_PATH = {Loaders.class.getProtectionDomain().getCodeSource().getLocation()};

  /**
   * As a webapp's loader: it defines its own classes, found on the program's path, before it asks its parent, and
   * asks its parent first for the rest. Parallel-capable.
   */
  static class ParentLastLoader extends URLClassLoader {
    static {
      registerAsParallelCapable();
    }

    ParentLastLoader() {
      super(PROGRAM_PATH, PROGRAM);
    }

    boolean isOwn(String name) {
      return name.equals(Runs.WORK);
    }

    /** Runs before a name outside its own goes to its parent. */
    void beforeParent(String name) throws ClassNotFoundException {}

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (!isOwn(name)) {
        beforeParent(name);
        return super.loadClass(name, resolve);
      }
      synchronized (getClassLoadingLock(name)) {
        Class<?> type = findLoadedClass(name);
        return type != null ? type : findClass(name);
      }
    }

    IntUnaryOperator newWork() throws ReflectiveOperationException {
      return Runs.newWork(loadClass(Runs.WORK));
    }
  }

  /** Not registered as parallel-capable, as most such loaders are, so none of its subclasses can be. */
  static class Unregistered extends ParentLastLoader {}

  static final class Registering extends Unregistered {
    static {
      registerAsParallelCapable();
    }
  }

  static final class Synchronized extends ParentLastLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    protected synchronized Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      return super.loadClass(name, resolve);
    }
  }

  /** Never answers a name outside its own and java.*, as one that looks for it across a network that does not. */
  static final class Stuck extends ParentLastLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    void beforeParent(String name) throws ClassNotFoundException {
      if (name.startsWith("java."))
        return;
      try {
        Thread.sleep(Long.MAX_VALUE);
      } catch (InterruptedException e) {
        throw new ClassNotFoundException(name, e);
      }
    }
  }

  /** Ends the JVM when asked for a name outside its own and java.*, which the program never does. */
  static final class Exiting extends ParentLastLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    void beforeParent(String name) {
      if (!name.startsWith("java."))
        System.exit(42);
    }
  }

  /** Brings its own copy of the probe's class, of a version that has no onEnter. */
  static final class Plugin extends ParentLastLoader {
    static {
      registerAsParallelCapable();
    }

    private static final String HEARD = Heard.class.getName();

    @Override
    boolean isOwn(String name) {
      return name.equals(HEARD) || super.isOwn(name);
    }

    @Override
    protected Class<?> findClass(String name) throws ClassNotFoundException {
      if (!name.equals(HEARD))
        return super.findClass(name);
      try {
        String file = new String(classFile(name), ISO_8859_1).replace("onEnter", "onEntry");
        return defineClass(name, file.getBytes(ISO_8859_1), 0, file.length());
      } catch (IOException e) {
        throw new ClassNotFoundException(name, e);
      }
    }
  }

  /**
   * As a run-time compiler's loader of one compiled class: it defines that class, and takes every other name from the
   * compiler's loader, without asking its own parent. Not parallel-capable.
   */
  static final class InnerLoader extends ClassLoader {
    private final ClassLoader myCompilers;

    InnerLoader(ClassLoader compilers) {
      super(compilers);
      myCompilers = compilers;
    }

    IntUnaryOperator newWork() throws IOException, ReflectiveOperationException {
      byte[] file = classFile(Runs.WORK);
      return Runs.newWork(defineClass(Runs.WORK, file, 0, file.length));
    }

    @Override
    public Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      Class<?> type = findLoadedClass(name);
      return type != null ? type : myCompilers.loadClass(name);
    }
  }

  private static native int retransform(Class<?> type);

  static byte[] classFile(String name) throws IOException {
    try (InputStream in = PROGRAM.getResourceAsStream(name.replace('.', '/') + ".class")) {
      return in.readAllBytes();
    }
  }

  private static List<IntUnaryOperator> newWorks(ParentLastLoader... loaders) throws ReflectiveOperationException {
    List<IntUnaryOperator> works = new ArrayList<>();
    for (ParentLastLoader loader : loaders) works.add(loader.newWork());
    return works;
  }

  public static void main(String[] args) throws Exception {
    String shape = args[0];
    boolean probe = args.length > 1 && args[1].equals("probe");
    if (probe && !shape.equals("late"))
      Calls.register(Heard.class);
    Runs runs = new Runs();
    switch (shape) {
      case "inner" -> runs.call(new InnerLoader(new URLClassLoader(new URL[0], PROGRAM)).newWork(), CALLS);
      case "child-first" -> runs.call(new Unregistered().newWork(), CALLS);
      case "child-first-registered" -> runs.call(new Registering().newWork(), CALLS);
      case "synchronized" -> runs.call(new Synchronized().newWork(), CALLS);
      case "webapps" -> runs.callFromEach(WEBAPPS, () -> new ParentLastLoader().newWork(), WEBAPPS);
      case "stuck" -> {
        runs.call(newWorks(new Stuck(), new Stuck(), new Stuck(), new Stuck(), new Stuck()), CALLS);
        runs.call(new ParentLastLoader().newWork(), CALLS);
      }
      case "stuck-among" -> runs.call(newWorks(new ParentLastLoader(), new ParentLastLoader(), new Stuck(),
                                          new ParentLastLoader(), new ParentLastLoader()),
                                 CALLS);
      case "exiting" -> runs.call(new Exiting().newWork(), CALLS);
      case "plugin" -> runs.call(new Plugin().newWork(), CALLS);
      case "late" -> {
        IntUnaryOperator work = new Stuck().newWork();
        runs.call(work, CALLS);
        if (probe)
          Calls.register(Heard.class);
        runs.call(work, CALLS);
      }
      case "retransformed" -> {
        System.loadLibrary("Redefinition");
        IntUnaryOperator work = new Stuck().newWork();
        runs.call(work, CALLS);
        if (retransform(work.getClass()) != 0)
          throw new AssertionError("not retransformed");
        runs.call(work, CALLS);
      }
      default -> throw new IllegalArgumentException(shape);
    }
    runs.report(probe && !shape.equals("plugin"));
  }
}
