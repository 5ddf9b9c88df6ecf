package snapshots;

public final class JvmtiFaults {
  static {
    System.loadLibrary("JvmtiFaults");
  }

  /** Lets that many more calls of the JVMTI function succeed, in any environment, and then one fail. */
  public static native void failAfter(String function, int calls);
}
