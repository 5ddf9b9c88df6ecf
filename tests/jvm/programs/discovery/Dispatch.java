package discovery;

import static analysis.Check.equal;
import static analysis.Check.fails;

import com.quorvex.plugins.mirevantor.PluginNative;
import com.quorvex.runtime.Callback;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.function.BiFunction;
import java.util.function.ToLongFunction;

/** Asks every dispatch key, through the class that its argument names, and captures what is left of the telemetry. */
public final class Dispatch {
  private static BiFunction<String, String[], Object> ourDispatch;

  public static void main(String[] arguments) throws Exception {
    boolean isPlugin = arguments[0].equals("PluginNative");
    ourDispatch = isPlugin ? PluginNative::dispatchNullable : Callback::dispatchNullable;
    numbers(isPlugin ? PluginNative::dispatchLong : Callback::dispatchLong);
    texts();
    environment();

    long before = Callback.getUptimeMs();
    long uptime = PluginNative.getUptimeMs();
    equal(true, before <= uptime && uptime <= Callback.getUptimeMs());

    Callback.storeTelemetryRecord(new int[0], new int[12], new int[0], new int[0]);
    equal(null, ask("d_clear_charts"));
    equal(null, Callback.captureSnapshot("cleared.snapshot", 0, 0));
  }

  private static Object ask(String key, String... arguments) {
    return ourDispatch.apply(key, arguments.length == 0 ? null : arguments);
  }

  private static void numbers(ToLongFunction<String> dispatch) {
    equal(true, dispatch.applyAsLong("d_getSystemCpuTimeNs") > 0);
    equal(ProcessHandle.current().pid(), dispatch.applyAsLong("d_getPid"));
    equal(1500L, dispatch.applyAsLong("_socket_timeout_ms"));
    equal(-1L, dispatch.applyAsLong("_tele_sample_threshold_ms"));
    equal(1L, dispatch.applyAsLong("_no_http"));
    equal(0L, dispatch.applyAsLong("_no_gc_pause_counter"));
    fails("unexpected dispatch key 'd_getpid'", () -> dispatch.applyAsLong("d_getpid"));
    fails("unexpected dispatch key ''", () -> dispatch.applyAsLong(null));
  }

  private static void texts() throws Exception {
    equal(Files.readString(Path.of("/proc/self/cmdline")).split("\0"), ask("d_command_line"));
    equal(System.getProperty("user.name"), ask("d_process_owner"));
    equal("linux-x86-" + System.getProperty("sun.arch.data.model"), ask("d_get_platform"));
    equal(Files.readAllLines(Path.of("/proc/sys/kernel/hostname")).get(0), ask("d_getHostName"));
    fails("unexpected dispatch key 'd_get'", () -> ask("d_get"));
  }

  private static void environment() {
    equal("", ask("d_get_env", "COLOUR"));
    equal(null, ask("d_set_env", "COLOUR", "green"));
    fails("expected: key value", () -> ask("d_set_env", "COLOUR", "red", "blue"));
    fails("key must not be empty", () -> ask("d_set_env", null, "red"));
    equal("green", ask("d_get_env", "COLOUR"));
    fails("expected: key", () -> ask("d_get_env"));
    fails("key must not be empty", () -> ask("d_get_env", ""));

    List<String> forChildren = List.of((String[]) ask("d_kq_env_keys_and_values"));
    String agentItem = forChildren.get(forChildren.indexOf("JAVA_TOOL_OPTIONS") + 1);
    equal(true, agentItem.contains("-agentlib:mirevantor"));
    equal(null, ask("d_setJavaToolOptionsWithoutAgent"));
    equal("", ask("d_get_env", "JAVA_TOOL_OPTIONS"));
    equal(null, ask("d_setJavaToolOptionsWithAgent"));
    equal(true, ((String) ask("d_get_env", "JAVA_TOOL_OPTIONS")).contains(agentItem.trim()));
  }
}
