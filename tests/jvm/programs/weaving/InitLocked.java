package weaving;

import com.quorvex.probes.MethodPattern;

/**
 * One thread links {@link Task} by reflection while another, holding its loader's lock, has the loader initialize it:
 * a loader that is not parallel-capable and initializes the classes that it hands out. Prints what the task computes.
 * With the argument "probe", the probe of the task is registered first by name.
 */
public final class InitLocked {
  private static final String TASK = "weaving.InitLocked$Task";
  private static final String PROBE = "weaving.InitLocked$Probe";

  @MethodPattern("weaving.InitLocked$Task:run()")
  public static final class Probe {
    public static void onEnter() {}
  }

  public static final class Task {
    static final int ANSWER = 6 * 7;

    public static int run() {
      return ANSWER;
    }
  }

  static final class InitializingLoader extends DefiningLoader {
    private Thread myLinking;

    InitializingLoader() {
      super(InitLocked.class.getClassLoader());
    }

    @Override
    protected synchronized Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (!name.equals(TASK))
        return super.loadClass(name, resolve);
      Class<?> task = defineHere(name);
      if (myLinking != null) {
        // Holding this loader, until the linking thread has linked the task or waits.
        myLinking.start();
        for (Thread.State state; (state = myLinking.getState()) == Thread.State.NEW || state == Thread.State.RUNNABLE;)
          Thread.onSpinWait();
        Class.forName(name, true, this);
      }
      return task;
    }

    synchronized void linkedBy(Thread thread) {
      myLinking = thread;
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("probe"))
      Calls.registerByName(PROBE);
    InitializingLoader loader = new InitializingLoader();
    Class<?> task = loader.loadClass(TASK);
    Thread linking = new Thread(task::getDeclaredFields, "linking");
    loader.linkedBy(linking);
    Thread initializing = new Thread(() -> {
      try {
        loader.loadClass(TASK);
      } catch (ClassNotFoundException e) {
        throw new IllegalStateException(e);
      }
    }, "initializing");
    initializing.start();
    initializing.join();
    linking.join();
    System.out.println("run: " + task.getMethod("run").invoke(null));
  }
}
