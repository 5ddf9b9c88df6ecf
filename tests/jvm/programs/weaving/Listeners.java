package weaving;

import static analysis.Check.equal;
import static weaving.Calls.*;

import com.quorvex.runtime.Callback;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/** Makes probes of the listener template. With an argument, only prints what the patcher makes of no macros. */
public final class Listeners {
  static int first(int number, Object other) {
    failIf(number < 0);
    return number;
  }

  static void listen(String name, String pattern, String enter, String exitVariant) {
    List<String> pairs = new ArrayList<>(List.of("MethodListenerProbe", name, "$$METHOD_PATTERN$$", pattern));
    pairs.addAll(List.of("$$INSTANCE_OF$$", "", "$$" + enter + "$$", "onEnter"));
    pairs.addAll(List.of("$$ON_RETURN" + exitVariant + "$$", "onReturn"));
    pairs.addAll(List.of("$$ON_UNCAUGHT_EXCEPTION" + exitVariant + "$$", "onUncaughtException", "odd one out"));
    byte[] probe = Callback.patchTemplateClass(pairs.toArray(new String[0]));
    equal(null, Callback.registerProbesByBytecode(new byte[][] {probe, null}, true, false));

    first(1, "text");
    expect(() -> first(-1, new Listeners()), "thrown failed");
    Callback.unregisterProbes(new String[] {"com.quorvex.probes.triggers." + name});
  }

  static String patch(String... pairs) {
    try {
      return new String(Callback.patchTemplateClass(pairs), StandardCharsets.ISO_8859_1);
    } catch (RuntimeException e) {
      return e.getMessage();
    }
  }

  public static void main(String[] arguments) {
    if (arguments.length > 0) {
      String patched = patch();
      System.out.print(patched.contains("weaving/Listeners") ? "this class" : patched);
      return;
    }
    String pattern = "weaving.Listeners:first(*)";
    listen("A", pattern, "ON_ENTER", "");
    listen("B", pattern, "ON_ENTER_NO_PARAMS", "_NO_PARAMS");
    listen("C", pattern, "ON_ENTER_VOID", "_NO_ENTER");
    listen("D", pattern, "ON_ENTER_VOID_NO_PARAMS", "_NO_PARAMS_NO_ENTER");

    equal(true, patch().contains("$$METHOD_PATTERN$$"));
    equal(false, patch("$$ON_ENTER$$", "$$ON_RETURN$$").contains("$$ON_"));
    equal("macroAndValuePairs is null", patch((String[]) null));
    equal(true, patch("$$METHOD_PATTERN$$", "x".repeat(65535)).length() > 65535);
    equal(true, patch("$$METHOD_PATTERN$$", "x".repeat(65536)).startsWith("assertion failed"));
  }
}
