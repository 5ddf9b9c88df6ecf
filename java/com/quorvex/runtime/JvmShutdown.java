package com.quorvex.runtime;

/**
 * Whether the JVM has begun to exit, as the JDK's own shutdown sequence records it, read without a shutdown hook of
 * ours, which the program could see. The sequence keeps the index of the hook that it runs, and the index changes from
 * what it was at start-up when the hooks begin: -1 becomes 0 on recent JDKs; on older ones, which begin with 0, it
 * changes at the second hook, the program's.
 */
final class JvmShutdown {
  private static final String SEQUENCE_CLASS = "java.lang.Shutdown";
  private static final String RUNNING_HOOK = "currentRunningHook";

  private static Class<?> ourSequence;
  private static long ourRunningHook;
  private static int ourIndexAtStart;

  private JvmShutdown() {}

  /** Looks the index up. Only before the program can exit; without it, hasBegun answers false. */
  static synchronized void prepare() {
    try {
      Class<?> sequence = Class.forName(SEQUENCE_CLASS);
      long runningHook = Callback.getFieldId(sequence, RUNNING_HOOK, "I", true);
      ourIndexAtStart = Callback.getFieldIntValue(sequence, null, runningHook);
      ourSequence = sequence;
      ourRunningHook = runningHook;
    } catch (ClassNotFoundException | LinkageError unknown) {
      Callback.messageToLogFile(
          "warning: the start of the JVM's exit is not known, so periodic captures may go on in it: " + unknown);
    }
  }

  static synchronized boolean hasBegun() {
    return ourRunningHook != 0 && Callback.getFieldIntValue(ourSequence, null, ourRunningHook) != ourIndexAtStart;
  }
}
