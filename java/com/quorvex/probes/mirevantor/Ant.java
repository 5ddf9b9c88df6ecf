package com.quorvex.probes.mirevantor;

import com.quorvex.probes.MethodPattern;

/** The built-in probe for Ant builds. It weaves nothing. */
@MethodPattern(BuiltInProbes.NO_METHOD)
public final class Ant {
  public static void onEnter() {}
}
