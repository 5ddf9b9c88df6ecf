package snapshots;

public final class JvmtiFaults {
  static {
    System.loadLibrary("JvmtiFaults");
  }

  /** Lets that many more calls of the JVMTI function succeed, in any environment, and then one fail. */
  public static native void failAfter(String function, int calls);

  /**
   * Lets that many more calls of the JNI function on this thread succeed, and then one fail as for lack of memory.
   */
  public static native void failJniAfter(String function, int calls);

  /**
   * At the first heap walk that finds a file in the directory, puts a link to the target ("link") or a FIFO ("fifo")
   * at the name there, or if the name is empty, in place of every file there.
   */
  public static native void plantAtNextWalk(String directory, String name, String what, String target);
}
