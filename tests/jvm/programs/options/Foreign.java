package options;

/** Runs each JVM named by its arguments with -version, and reports how each ended. */
public final class Foreign {
  public static void main(String[] args) throws Exception {
    for (String java : args) {
      Process child = new ProcessBuilder(java, "-version").redirectErrorStream(true).start();
      String output = new String(child.getInputStream().readAllBytes());
      int status = child.waitFor();
      System.out.println("child: " + status);
      if (status != 0)
        System.out.print(output);
    }
  }
}
