package weaving;

import com.quorvex.probes.MethodPattern;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.ConcurrentHashMap;

/**
 * Runs {@link Task} in new loaders that note what they are asked for; prints the names asked for more than once by
 * one loader, and those asked while it defines a class. With the argument "probe", the probe of the task is
 * registered first by name; with "own" after it, each loader also defines its own copy of the probe.
 */
public final class Counted {
  private static final String TASK = "weaving.Counted$Task";
  private static final String PROBE = "weaving.Counted$Probe";
  private static final int ROUNDS = 5;

  @MethodPattern("weaving.Counted$Task:run()")
  public static final class Probe {
    public static void onEnter() {}
  }

  public static final class Task {
    public static String run() {
      return String.valueOf(6 * 7);
    }
  }

  static final class CountingLoader extends DefiningLoader {
    static {
      registerAsParallelCapable();
    }

    final Map<String, Integer> asked = new ConcurrentHashMap<>();
    final Set<String> askedWhileDefining = ConcurrentHashMap.newKeySet();
    private final boolean myDefinesProbe;
    // While this thread defines a class here: the JVM may ask for its superclass meanwhile, and nothing else.
    private final ThreadLocal<Boolean> myIsDefining = ThreadLocal.withInitial(() -> false);

    CountingLoader(boolean definesProbe) {
      super(Counted.class.getClassLoader());
      myDefinesProbe = definesProbe;
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      asked.merge(name, 1, Integer::sum);
      if (myIsDefining.get())
        askedWhileDefining.add(name);
      if (!name.equals(TASK) && !(myDefinesProbe && name.equals(PROBE)))
        return super.loadClass(name, resolve);
      boolean outer = myIsDefining.get();
      myIsDefining.set(true);
      try {
        return defineHere(name);
      } finally {
        myIsDefining.set(outer);
      }
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("probe"))
      Calls.registerByName(PROBE);
    boolean definesProbe = args.length > 1 && args[1].equals("own");
    List<CountingLoader> loaders = new ArrayList<>();
    List<Class<?>> tasks = new ArrayList<>();
    for (int round = 0; round < ROUNDS; round++) {
      CountingLoader loader = new CountingLoader(definesProbe);
      Class<?> task = loader.loadClass(TASK);
      Calls.failIf(!task.getMethod("run").invoke(null).equals("42"));
      loaders.add(loader);
      tasks.add(task);
    }
    // Once each is woven, its loader has answered all that it is asked.
    Calls.awaitWoven(tasks.toArray(new Class<?>[ 0 ]));
    Set<String> twice = new TreeSet<>();
    Set<String> whileDefining = new TreeSet<>();
    for (CountingLoader loader : loaders) {
      loader.asked.forEach((name, times) -> {
        if (times > 1)
          twice.add(name);
      });
      whileDefining.addAll(loader.askedWhileDefining);
    }
    System.out.println("asked twice: " + twice);
    System.out.println("asked while defining: " + whileDefining);
  }
}
