package com.quorvex.probes.mirevantor;

import com.quorvex.probes.MethodPattern;

/** The built-in probe for shutdown hooks. It weaves nothing. */
@MethodPattern(BuiltInProbes.NO_METHOD)
public final class ShutdownHook {
  public static void onEnter() {}
}
