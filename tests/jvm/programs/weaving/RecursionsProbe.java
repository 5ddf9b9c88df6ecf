package weaving;

import com.quorvex.probes.MethodPattern;

/**
 * Probes the classes of {@link Recursions} that initializers call into, and not those whose initializers call them. Its
 * name lies outside the prefix of the loaders there, so that one of them cannot find it.
 */
@MethodPattern({"weaving.Recursions$Derived:*(*)", "weaving.Recursions$CalledSub:*(*)", "weaving.Recursions$Made:*(*)"})
public final class RecursionsProbe {
  public static void onEnter() {}
}
