package snapshots;

final class JvmtiFaults {
  static {
    System.loadLibrary("JvmtiFaults");
  }

  /** Lets that many more calls of the JVMTI function succeed, in any environment, and then one fail. */
  static native void failAfter(String function, int calls);
}
