package woven;

import com.quorvex.probes.MethodPattern;
import com.quorvex.probes.This;

/**
 * A probe that a plug-in brings a copy of, in its own loader, for {@link Work}: counts the calls on receivers of its
 * own loader's classes and of others'.
 */
@MethodPattern("woven.Work:applyAsInt(int)")
public final class CopyHeard {
  private static long own;
  private static long others;

  public static synchronized void onEnter(@This Object receiver) {
    if (receiver.getClass().getClassLoader() == CopyHeard.class.getClassLoader()) {
      own++;
    } else {
      others++;
    }
  }

  public static synchronized String counts() {
    return "own " + own + ", other plug-in's " + others;
  }
}
