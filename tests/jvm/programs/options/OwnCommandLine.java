package options;

import com.quorvex.runtime.Callback;

/**
 * Says what its environment and agent hold, then, given the agent's library, starts a child as a launcher script
 * would: without the inherited JAVA_TOOL_OPTIONS, with the agent on its own command line.
 */
public final class OwnCommandLine {
  public static void main(String[] args) throws Exception {
    System.out.printf("%s: pre=%s post=%s sampling=%b%n", args.length > 0 ? "parent" : "child",
        System.getenv("ZFX_STARTUP_OPTIONS_PRE"), System.getenv("ZFX_STARTUP_OPTIONS_POST"),
        (Callback.getStatus() & 4) != 0);
    if (args.length > 0) {
      ProcessBuilder child = new ProcessBuilder(System.getProperty("java.home") + "/bin/java", "-Xcheck:jni",
          "-agentpath:" + args[0] + "=sessionname=Child", "-cp", System.getProperty("java.class.path"),
          OwnCommandLine.class.getName());
      child.environment().remove("JAVA_TOOL_OPTIONS");
      System.exit(child.inheritIO().start().waitFor());
    }
  }
}
