package woven;

import com.quorvex.runtime.Callback;
import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;

/**
 * Deploys a plug-in again and again, as {@link Redeploy} does, whose own code registers its probe while another
 * thread of the program unregisters that probe over and over, as a tool that switches probes off might: prints how many
 * classes of the agent's in java.lang the JVM has after the last deployment that it lacked after the first, and how
 * many of the plug-ins' loaders it still holds once the probe is unregistered and the program holds none of them.
 */
public final class RedeployRacing {
  private static final int DEPLOYMENTS = 100;

  private static volatile boolean registering;

  public static void main(String[] args) throws Exception {
    CyclicBarrier together = new CyclicBarrier(2);
    Thread unregistering = new Thread(() -> {
      try {
        for (int i = 0; i < DEPLOYMENTS; i++) {
          together.await();
          do {
            unregister();
          } while (registering);
          together.await();
        }
      } catch (Exception e) {
        throw new AssertionError(e);
      }
    });
    unregistering.start();
    List<WeakReference<ClassLoader>> undeployed = new ArrayList<>();
    // Once alone, so that the probe surely has its forwarder before the others.
    undeployed.add(new WeakReference<>(deploy(null)));
    int first = Again.forwarders();
    for (int i = 0; i < DEPLOYMENTS; i++) undeployed.add(new WeakReference<>(deploy(together)));
    unregistering.join();
    for (int i = 0; i < 10 && undeployed.stream().anyMatch(loader -> loader.get() != null); i++) {
      System.gc();
      Thread.sleep(50);
    }
    System.out.println("classes added by the later deployments: " + (Again.forwarders() - first));
    System.out.println("loaders held: " + undeployed.stream().filter(loader -> loader.get() != null).count());
  }

  /**
   * Deploys the plug-in, which registers its probe, meeting the other thread first if there is one, and unregisters.
   */
  private static ClassLoader deploy(CyclicBarrier together) throws Exception {
    Redeploy.Plugin plugin = new Redeploy.Plugin();
    Runnable registrar = (Runnable) plugin.loadClass(OwnProbe.Registrar.class.getName()).getConstructor().newInstance();
    registering = true;
    if (together != null)
      together.await();
    registrar.run();
    registering = false;
    if (together != null)
      together.await();
    unregister();
    return plugin;
  }

  private static void unregister() {
    Callback.unregisterProbes(new String[] {OwnProbe.PROBE});
  }
}
