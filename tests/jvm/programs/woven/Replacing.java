package woven;

import com.quorvex.probes.DiscardThrownException;
import com.quorvex.probes.MethodPattern;
import com.quorvex.probes.ReturnValue;
import com.quorvex.probes.ThrownException;

/** Probes that replace the outcome of {@link Maker}'s methods with a Thing of the program's own. */
public final class Replacing {
  private Replacing() {}

  @MethodPattern("woven.Maker:make()")
  public static final class Missing {
    public static Thing onReturn(@ReturnValue Thing made) {
      return made != null ? made : new Thing();
    }
  }

  @MethodPattern("woven.Maker:fail()")
  @DiscardThrownException
  public static final class Failed {
    public static Thing onUncaughtException(@ThrownException Throwable thrown) {
      return new Thing();
    }
  }
}
