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

  /** The same on the thread of that name, which the JVM gives its threads; the kernel keeps 15 characters of it. */
  public static native void failJniOnThreadAfter(String thread, String function, int calls);

  /** Whether the JNI function has yet to fail. */
  public static native boolean isJniFailureArmed();

  /**
   * At the first heap walk that finds a file in the directory, puts something at the name there, or if the name is
   * empty, in place of every file there: a link to the target ("link"), a FIFO ("fifo"), a directory, a socket, a
   * file of its own ("file"), a hard link to the target ("hardlink"), or the target itself ("moved").
   */
  public static native void plantAtNextWalk(String directory, String name, String what, String target);
}
