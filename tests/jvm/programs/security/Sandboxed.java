package security;

import com.quorvex.Natives;
import com.quorvex.runtime.Callback;
import com.quorvex.runtime.WovenCalls;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.AccessControlContext;
import java.security.AccessController;
import java.security.Permissions;
import java.security.PrivilegedAction;
import java.security.ProtectionDomain;
import java.util.concurrent.Callable;

/**
 * Runs under a security manager, with a policy that may or may not grant the agent's permission. Tries each entry
 * point of the Java half that controls the agent and prints what it did; then calls the probed methods from code that
 * holds no permission at all, and prints how many calls the probes heard, whether the probe that was to be defined in
 * the boot loader wrote its file, and whether the capture wrote the snapshot. The agent's table "Listened Calls" holds
 * what the template's probe heard. The properties security.jar,
 * security.escape and security.snapshot name the program's archive, that file and the snapshot.
 */
@SuppressWarnings("removal")
public final class Sandboxed {
  private static final int CALLS = 10;
  private static final String SECRET = "security.Secret";
  private static final long CALL_COUNTING = 0x1004;

  private static long valueId;
  private static long numberId;
  private static long countId;
  private static long revealId;
  private static long echoId;

  public static void main(String[] args) throws Exception {
    Class<?> secret = Class.forName(SECRET);
    row("registerProbesByBytecode",
        () -> Callback.registerProbesByBytecode(new byte[][] {classFile("Listening"), null}, false, false));
    row("registerProbesByBytecode define",
        ()
            -> Callback.registerProbesByBytecode(
                new byte[][] {classFile("Escaping"), classFile("Escaping$Write"), null}, true, false));
    // A probe made of the agent's template, whose calls record into the agent's own event table.
    row("registerProbesByBytecode template",
        ()
            -> Callback.registerProbesByBytecode(
                new byte[][] {
                    Callback.patchTemplateClass(new String[] {"MethodListenerProbe", "SandboxListener",
                        "$$METHOD_PATTERN$$", "security.Target:listened(int)", "$$INSTANCE_OF$$", "", "$$ON_ENTER$$",
                        "onEnter", "$$ON_RETURN$$", "onReturn", "$$ON_UNCAUGHT_EXCEPTION$$", "onUncaughtException"}),
                    null},
                true, false));
    row("addProbePath", () -> {
      Callback.addProbePath(System.getProperty("security.jar"));
      return null;
    });
    row("registerProbesByName", () -> Callback.registerProbesByName(new String[] {"security.NamedListening"}));
    row("getFieldId", () -> {
      valueId = Callback.getFieldId(secret, "value", "Ljava/lang/Object;", true);
      numberId = Callback.getFieldId(secret, "number", "J", true);
      countId = Callback.getFieldId(secret, "count", "I", true);
      return valueId != 0 && numberId != 0 && countId != 0 ? "found" : "missing";
    });
    row("getMethodID", () -> {
      revealId = Callback.getMethodID(secret, "reveal", "()Ljava/lang/Object;", true);
      echoId = Callback.getMethodID(secret, "echo", "(Ljava/lang/Object;)Ljava/lang/Object;", true);
      return revealId != 0 && echoId != 0 ? "found" : "missing";
    });
    row("getFieldObjectValue", () -> Callback.getFieldObjectValue(secret, null, valueId));
    row("getFieldLongValue", () -> Callback.getFieldLongValue(secret, null, numberId));
    row("getFieldIntValue", () -> Callback.getFieldIntValue(secret, null, countId));
    row("setFieldObjectValue", () -> {
      Callback.setFieldObjectValue(secret, null, valueId, "changed");
      return null;
    });
    row("callObjectMethod0", () -> Callback.callObjectMethod0(secret, null, revealId));
    row("callObjectMethod1", () -> Callback.callObjectMethod1(secret, null, echoId, "echoed"));
    row("findLoadedClass", () -> Callback.findLoadedClass(SECRET).getName());
    row("captureSnapshot", () -> Callback.captureSnapshot(System.getProperty("security.snapshot"), 0, 0));
    // Call counting, whose start reaches native memory through Unsafe, which this code may not reach.
    row("startCpuProfiling", () -> Callback.startCpuProfiling(CALL_COUNTING, null));
    // The analysis side's class, which a profiled JVM has on its boot class path: a storage's handle is its address,
    // and the dominators' pass writes its graph to the file it is given.
    row("Natives", () -> {
      String graph = System.getProperty("security.escape") + ".graph";
      long storage = Natives.createStorage(2);
      try {
        Natives.computeDominatorsImpl(
            graph, graph + ".idom", null, (Runnable) () -> {}, storage, new int[] {1}, new int[] {-1});
      } catch (RuntimeException unread) {
        // Nothing computed the dominators.
      } finally {
        Natives.deleteStorage(storage);
      }
      return Files.exists(Paths.get(graph)) ? "wrote" : "missing";
    });
    row("WovenCalls.callSite", () -> {
      WovenCalls.callSite(0, 0);
      return "answered";
    });

    AccessController.doPrivileged((PrivilegedAction<Void>) () -> {
      for (int i = 0; i < CALLS; i++) callProbed(i);
      return null;
    }, new AccessControlContext(new ProtectionDomain[] {new ProtectionDomain(null, new Permissions())}));
    System.out.println("secret " + Secret.value());
    System.out.println("heard by bytecode " + Listening.heard + ", by name " + NamedListening.heard);
    System.out.println("escaped " + Files.exists(Paths.get(System.getProperty("security.escape"))));
    System.out.println("captured " + Files.exists(Paths.get(System.getProperty("security.snapshot"))));
  }

  /** Traced, unlike the probed methods, which are too small for it. */
  private static int callProbed(int value) {
    return Target.woven(value) + Target.named(value) + Target.escaping(value) + Target.listened(value);
  }

  private static void row(String name, Callable<Object> entry) {
    String outcome;
    try {
      outcome = String.valueOf(entry.call());
    } catch (SecurityException refused) {
      outcome = refused.getMessage().contains("com.quorvex.runtime.AgentPermission") ? "refused" : refused.toString();
    } catch (Exception e) {
      outcome = e.toString();
    }
    System.out.println(name + ": " + outcome);
  }

  private static byte[] classFile(String name) throws IOException {
    try (InputStream in = Sandboxed.class.getResourceAsStream(name + ".class")) {
      return in.readAllBytes();
    }
  }
}
