package rows;

import static analysis.Check.equal;
import static com.quorvex.runtime.Callback.*;

import java.io.InputStream;

/** Runs the method that its argument names. */
public final class Loading {
  private static final String[] PROBE = {"com.quorvex.probes.builtin.ClassLoading"};
  private static final long SAMPLING = 4;

  public static final class Guest1 {}
  public static final class Guest2 {}
  public static final class Guest3 {}
  public static final class Guest4 {}

  private static final class OwnLoader extends ClassLoader {
    Class<?> define(String name) throws Exception {
      try (InputStream in = getSystemResourceAsStream(name.replace('.', '/') + ".class")) {
        byte[] bytes = new byte[10000];
        int length = 0;
        for (int count; (count = in.read(bytes, length, bytes.length - length)) > 0;) {
          length += count;
        }
        return defineClass(name, bytes, 0, length);
      }
    }
  }

  public static void main(String[] args) throws Exception {
    Loading.class.getDeclaredMethod(args[0]).invoke(null);
  }

  /** Loads a guest class with a loader of its own, which the result keeps alive. */
  private static Object[] load(int number) throws Exception {
    return new Object[] {new OwnLoader().define("rows.Loading$Guest" + number).getConstructor().newInstance()};
  }

  /** The JVM tells the probe of a freed class just before it tells the object maps. */
  private static void unload(Object[] guest) throws Exception {
    long id = objectGetID(guest[0].getClass());
    guest[0] = null;
    Support.collectUntil(() -> !isLiveObjectID(id));
  }

  private static void setMode(int mode) {
    equal(null, setProbeActivityModes(PROBE, new int[] {mode}));
  }

  static void loadsAndUnloads() throws Exception {
    equal(null, registerProbesByName(PROBE));
    Object[] first = load(1);
    Object[] second = load(2);
    unload(first);
    equal(null, captureSnapshot("loading.snapshot", 0, 0));
    second[0].hashCode();
  }

  static void switchedOff() throws Exception {
    Object[] unloadedWhileOff = load(1);
    Object[] queuedWhenSwitchedOff = load(2);
    unload(queuedWhenSwitchedOff);
    setMode(0);
    Object[] loadedWhileOff = load(3);
    unload(unloadedWhileOff);
    equal(null, captureSnapshot("off.tmp", 0, 0));
    setMode(1);
    unload(loadedWhileOff);
    equal(null, captureSnapshot("loading.snapshot", 0, 0));
  }

  static void automatic() throws Exception {
    Object[] kept = new Object[4];
    equal(null, startCpuProfiling(SAMPLING, null));
    kept[0] = load(1);
    stopCpuProfiling(false);
    kept[1] = load(2);
    equal(null, captureSnapshot("1.snapshot", 0, 0));

    equal(null, startCpuProfiling(SAMPLING, null));
    kept[2] = load(3);
    equal(null, captureSnapshot("2.snapshot", 0, 0));

    clearCpuData();
    kept[3] = load(4);
    stopCpuProfiling(false);
    equal(null, captureSnapshot("3.snapshot", 0, 0));
    kept.hashCode();
  }
}
