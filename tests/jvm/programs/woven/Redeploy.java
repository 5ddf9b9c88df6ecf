package woven;

import com.quorvex.runtime.Callback;
import java.io.IOException;
import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;
import java.util.function.IntUnaryOperator;

/**
 * Deploys a plug-in, whose own code registers the probe that only its loader has, and undeploys it again, unregistering
 * the probe first, as an application server does with each redeployment of a web application; prints how many calls
 * its probes heard, how many classes of the agent's in java.lang the JVM has after the last deployment that it lacked
 * after the first, and how many of the plug-ins' loaders the JVM still holds once the program holds none of them.
 * With "reflective", the plug-in calls the registration by reflection, as code that must also run without the agent
 * does, and prints the deployments whose probe heard nothing. With "shared", code of the program registers the probe
 * before each deployment, as a library of the class path does, and each deployment's calls begin once the probe hears
 * one; it prints the deployments whose probe heard nothing too.
 */
public final class Redeploy {
  private static final int DEPLOYMENTS = 20;
  private static final int CALLS = 50;

  public static void main(String[] args) throws Exception {
    String mode = args.length > 0 ? args[0] : "";
    boolean reflective = mode.equals("reflective");
    boolean shared = mode.equals("shared");
    List<WeakReference<ClassLoader>> undeployed = new ArrayList<>();
    List<Integer> deaf = new ArrayList<>();
    long heard = 0;
    int first = 0;
    for (int i = 0; i < DEPLOYMENTS; i++) {
      if (shared)
        OwnProbe.register();
      Plugin plugin = new Plugin();
      String registrar = (reflective ? ReflectiveRegistrar.class : OwnProbe.Registrar.class).getName();
      if (!shared)
        ((Runnable) plugin.loadClass(registrar).getConstructor().newInstance()).run();
      IntUnaryOperator work = plugin.newWork();
      long before = shared ? OwnProbe.awaitHeard(plugin, work) : 0;
      new Runs().call(work, CALLS);
      long count = OwnProbe.count(plugin) - before;
      if (count == 0)
        deaf.add(i);
      heard += count;
      Callback.unregisterProbes(new String[] {OwnProbe.PROBE});
      undeployed.add(new WeakReference<>(plugin));
      if (i == 0)
        first = Again.forwarders();
    }
    for (int i = 0; i < 10 && undeployed.stream().anyMatch(loader -> loader.get() != null); i++) {
      System.gc();
      Thread.sleep(50);
    }
    System.out.println("heard " + heard);
    if (reflective || shared)
      System.out.println("deployments that heard nothing: " + deaf);
    System.out.println("classes added by the later deployments: " + (Again.forwarders() - first));
    System.out.println("loaders held: " + undeployed.stream().filter(loader -> loader.get() != null).count());
  }

  /** A plug-in's loader of its own copy of the program's classes, and of the probe that only it has. */
  static final class Plugin extends OwnProbe.PluginLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    boolean isOwn(String name) {
      return name.equals(ReflectiveRegistrar.class.getName()) || super.isOwn(name);
    }
  }

  /** The plug-in's code that registers its probe where the agent may be absent. */
  public static final class ReflectiveRegistrar implements Runnable {
    @Override
    public void run() {
      try {
        Object errors = Class.forName("com.quorvex.runtime.Callback")
                            .getMethod("registerProbesByBytecode", byte[][].class, boolean.class, boolean.class)
                            .invoke(null, new byte[][] {OwnProbe.probeClassFile(), null}, false, false);
        if (errors != null)
          throw new AssertionError(errors);
      } catch (IOException | ReflectiveOperationException e) {
        throw new AssertionError(e);
      }
    }
  }
}
