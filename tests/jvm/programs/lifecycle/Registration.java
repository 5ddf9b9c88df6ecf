package lifecycle;

import static lifecycle.Support.*;

import com.quorvex.runtime.Callback;
import java.io.FileOutputStream;
import java.lang.ref.Reference;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.BitSet;
import java.util.List;
import java.util.Stack;
import java.util.concurrent.Callable;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;
import snapshots.JvmtiFaults;
import weaving.Calls;

/** Registers, switches and removes probes. The first argument names the scenario. */
public final class Registration {
  private static final int OFF = 0;
  private static final int ON = 1;
  private static final int AUTO = 2;
  private static final long SAMPLING = 4;
  private static final String ASSERTION = "assertion failed in native code; see agent log for detail";
  private static final String NOT_FOUND = "Error: probe class %s: class not found where probes are looked up: ";

  public static void main(String[] args) throws Exception {
    switch (args[0]) {
      case "directory", "stored", "deflated" -> byName(args[0]);
      case "modes" -> modes();
      case "bytes" -> byBytes();
      case "unregistered" -> unregisteredBeforeRetransformation();
      case "selection" -> selection();
      case "failures" -> failures();
      case "spoilt" -> amongSpoiltClasses();
      case "races" -> races(Integer.parseInt(args[1]));
      case "count" -> callBeforeAndAfterInput();
      case "attaches" -> attachesOneOfWhichFails(args[1], Integer.parseInt(args[2]));
      default -> throw new IllegalArgumentException(args[0]);
    }
  }

  private static void byName(String packaging) throws Exception {
    String[] names = {COUNTER};
    expect(0, counted(EarlyTarget::work));
    expect(true, Callback.registerProbesByName(names).startsWith(NOT_FOUND.replace("%s", COUNTER)));

    Callback.addProbePath(packCounter(packaging));
    expect(null, Callback.registerProbesByName(names));
    expect(WOVEN, counted(EarlyTarget::work));
    expect(WOVEN, counted(LateTarget::work));

    expect(true, Callback.registerProbesByName(names).endsWith("has already been registered"));
    expect(WOVEN, counted(EarlyTarget::work));

    unregisterCounter();
    expect(0, counted(EarlyTarget::work) + counted(LateTarget::work));
    expect(false, Arrays.asList(Callback.getProbes(ON)).contains(COUNTER));
  }

  private static String packCounter(String packaging) throws Exception {
    try (ZipOutputStream jar = new ZipOutputStream(new FileOutputStream("probes.jar"))) {
      for (String name : List.of("Counter", "Counter$Inner")) {
          byte[] bytes = classFiles(name)[0];
          Files.write(Files.createDirectories(Path.of("classes/lifecycle")).resolve(name + ".class"), bytes);

          ZipEntry entry = new ZipEntry("lifecycle/" + name + ".class");
          if (packaging.equals("stored")) {
            CRC32 crc = new CRC32();
            crc.update(bytes);
            entry.setMethod(ZipEntry.STORED);
            entry.setSize(bytes.length);
            entry.setCrc(crc.getValue());
          }
          jar.putNextEntry(entry);
          jar.write(bytes);
        }
    }
    return packaging.equals("directory") ? "classes" : "probes.jar";
  }

  private static void modes() throws Exception {
    expect(null, registerCounter());
    expectState(ON, true);
    expect(null, setCounterMode(OFF));
    expectState(OFF, false);
    expect(null, setCounterMode(ON));
    expectState(ON, true);

    expect(null, setCounterMode(AUTO));
    expectState(AUTO, false);
    expect(null, Callback.startCpuProfiling(SAMPLING, null));
    expectState(AUTO, true);
    Callback.stopCpuProfiling(false);
    expectState(AUTO, false);

    expectFailure("unsupported probeActivityMode: 3",
        () -> Callback.setProbeActivityModes(new String[] {COUNTER, "other"}, new int[] {ON, 3}));
    expectFailure("unsupported probeActivityMode: -1", () -> Callback.getProbes(-1));
    expect(null, setCounterMode(AUTO));

    // A mode that is set between two registrations holds for the probe class that is loaded already.
    for (int mode : new int[] {ON, OFF}) {
      unregisterCounter();
      expect(null, setCounterMode(mode));
      expect(null, registerCounter());
      expectState(mode, mode == ON);
    }
  }

  private static void expectState(int mode, boolean isActive) {
    expect(isActive ? WOVEN : 0, counted(EarlyTarget::work));
    expect(isActive, Callback.isProbeOn("lifecycle/Counter"));
    for (int each : new int[] {OFF, ON, AUTO}) {
      expect(each == mode, Arrays.asList(Callback.getProbes(each)).contains(COUNTER));
    }
  }

  private static void byBytes() throws Exception {
    EarlyTarget.work();
    expect("Error: no probes found in classes: lifecycle.EarlyTarget, lifecycle.Shapes",
        Callback.registerProbesByBytecode(classFiles("Counter", null, "EarlyTarget", "Shapes", null), true, false));

    byte[][] counter = classFiles("Counter", "Counter$Inner", null);
    expect(null, Callback.registerProbesByBytecode(counter, true, true));
    expect(null, Counter.class.getClassLoader());
    expect(0, counted(EarlyTarget::work));
    expect(WOVEN, counted(LateTarget::work));

    // The next registration catches up, even if it brings nothing.
    expect(null, Callback.registerProbesByBytecode(new byte[0][], false, false));
    expect(WOVEN, counted(EarlyTarget::work));

    // The boot loader has the class by now. The probes stay registered although it is refused.
    unregisterCounter();
    String error = Callback.registerProbesByBytecode(counter, true, false);
    expect(true,
        error.startsWith("Error: probe class lifecycle/Counter: DefineClass exception: java.lang.LinkageError: "));
    expect(false, error.contains("\n"));
    expect(null, Callback.registerProbesByBytecode(new byte[0][], false, false));
    expect(WOVEN, counted(EarlyTarget::work));
  }

  /** A probe that no retransformation has followed is still woven into the classes loaded since it came. */
  private static void unregisteredBeforeRetransformation() throws Exception {
    byte[][] counter = classFiles("Counter", "Counter$Inner", null);
    expect(null, Callback.registerProbesByBytecode(counter, true, true));
    expect(WOVEN, counted(LateTarget::work));
    unregisterCounter();
    expect(0, counted(LateTarget::work));

    // The boot loader has the class by now, so it refuses it, and the probes stay registered.
    expect(true, Callback.registerProbesByBytecode(counter, true, false).contains("DefineClass exception: "));
    Class<?> late = define("lifecycle.LateTarget", classFiles("LateTarget")[0]);
    callWork(late);
    Calls.awaitWoven(late);
    expect(WOVEN, counted(() -> callWork(late)));
    unregisterCounter();
    expect(0, counted(() -> callWork(late)));
  }

  @SuppressWarnings("deprecation")
  private static void selection() throws Exception {
    Runnable calls = () -> {
      new Shapes.Square().area();
      new Shapes.Filtered().area();
      new Shapes.Field().area();
      new Shapes.Country().area();
      new BitSet().flip(1);
      new Stack<>().empty();
    };
    calls.run();
    for (String probe : List.of("Picky$BySupertype", "Picky$ByAnnotation", "Picky$InTheJdk")) {
      byte[][] classes = probe.endsWith("Supertype") ? classFiles("Picky", probe, null) : classFiles(probe, null);
      expect(null, Callback.registerProbesByBytecode(classes, true, false));
    }
    Picky.MET.setLength(0);
    calls.run();
    expect("shape:Square old:Field jdk:BitSet ", Picky.MET.toString());
  }

  private static void failures() throws Exception {
    byte[][] truncated = {Arrays.copyOf(classFiles("Counter")[0], 100)};
    expect("Error: invalid class file", Callback.registerProbesByBytecode(truncated, true, false));

    expectFailure(ASSERTION, () -> Callback.registerProbesByName(null));
    expectFailure(ASSERTION, () -> Callback.registerProbesByBytecode(null, true, true));
    expectFailure(ASSERTION, () -> Callback.unregisterProbes(null));
    expectFailure(ASSERTION, () -> Callback.addProbePath(null));
    expectFailure(ASSERTION, () -> Callback.setProbeActivityModes(new String[1], null));
    expectFailure(ASSERTION, () -> Callback.setProbeActivityModes(null, new int[1]));
    expectFailure(ASSERTION, () -> Callback.setProbeActivityModes(new String[2], new int[1]));
    expect(true, Callback.registerProbesByName(new String[1]).startsWith(NOT_FOUND.replace("%s", "")));
    expect(false, Callback.isProbeOn(null));

    expect("methodPattern is null", Callback.validateMethodPattern(null));
    expect("invalid pattern syntax, must be <class>:<method>(<params>)", Callback.validateMethodPattern("a.B"));
    expect(null, Callback.validateMethodPattern("a.B:c(*)"));

    expect(0, counted(EarlyTarget::work));
    JvmtiFaults.failAfter("RetransformClasses", 0);
    expect("Class retransform failed: registerByBytecode 0 error=110:JVMTI_ERROR_OUT_OF_MEMORY", registerCounter());
    expect(0, counted(EarlyTarget::work));
    expect(WOVEN, counted(LateTarget::work));

    JvmtiFaults.failAfter("RetransformClasses", 0);
    expect("Probe classes retransform failed: error=110:JVMTI_ERROR_OUT_OF_MEMORY", setCounterMode(OFF));
  }

  private static void amongSpoiltClasses() throws Exception {
    EarlyTarget.work();
    LateTarget.work();
    try {
      Spoilt.UninitialisableTarget.work();
    } catch (ExceptionInInitializerError expected) {
      expect(null, registerCounter());
    }
    expect(WOVEN, counted(EarlyTarget::work));
    unregisterCounter();

    byte[] bytes = classFiles("Spoilt$UnlinkableTarget")[0];
    Class<?> unlinkable =
        new ClassLoader(null) { final Class<?> defined = defineClass(null, bytes, 0, bytes.length); }.defined;
    expect(true, registerCounter().startsWith("Class retransform failed: registerByBytecode 0 error="));
    expect(2 * WOVEN, counted(EarlyTarget::work) + counted(LateTarget::work));
    unregisterCounter();
    expect(0, counted(EarlyTarget::work) + counted(LateTarget::work));
    Reference.reachabilityFence(unlinkable);
  }

  /** Two threads change the registry and a third switches modes, while others load classes that the probes reach. */
  private static void races(int rounds) throws Exception {
    byte[] target = classFiles("LateTarget")[0];
    byte[][] picky = classFiles("Picky$BySupertype", null);
    CountDownLatch changers = new CountDownLatch(3);
    List<Callable<Object>> tasks = new ArrayList<>();
    List<Callable<String>> changes = List.of(
        ()
            -> {
          unregisterCounter();
          return registerCounter();
        },
        ()
            -> {
          Callback.unregisterProbes(new String[] {"lifecycle.Picky"});
          return Callback.registerProbesByBytecode(picky, false, false);
        },
        () -> setCounterMode(OFF) == null ? setCounterMode(ON) : "failed");
    for (Callable<String> change : changes) {
      tasks.add(() -> {
        try {
          for (int i = 0; i < rounds; i++) {
            expect(null, change.call());
          }
          return null;
        } finally {
          changers.countDown();
        }
      });
      tasks.add(() -> {
        for (int i = 0; i < 5 * rounds && changers.getCount() > 0; i++) {
          callWork(define("lifecycle.LateTarget", target));
          Thread.sleep(2);
        }
        return null;
      });
    }

    EarlyTarget.work();
    ExecutorService threads = Executors.newCachedThreadPool();
    List<Future<Object>> results = threads.invokeAll(tasks);
    threads.shutdown();
    for (Future<Object> result : results) {
      result.get();
    }
    setCounterMode(OFF);
    setCounterMode(ON);
    expect(WOVEN, counted(EarlyTarget::work));
  }

  /** Lets a call of a JVMTI function fail in the first attach, and reports what the natives do after each attach. */
  private static void attachesOneOfWhichFails(String function, int callsBefore) throws Exception {
    JvmtiFaults.failAfter(function, callsBefore);
    for (String attach : new String[] {"failed", "next"}) {
      System.out.println("ready");
      System.in.read();
      System.out.println(attach + ": " + callObjectMaps());
    }
  }

  private static String callObjectMaps() {
    try {
      Object object = new Object();
      long map = Callback.createObjectMap();
      Callback.objectMapPut(map, object, 7, false, 0);
      return Callback.objectGetID(object) + " " + Callback.objectMapGet(map, object);
    } catch (RuntimeException e) {
      return e.getMessage();
    }
  }

  private static void callBeforeAndAfterInput() throws Exception {
    EarlyTarget.work();
    System.out.println("ready");
    System.in.read();
    EarlyTarget.work();
    System.out.println(Counter.COUNT.get());
  }
}
