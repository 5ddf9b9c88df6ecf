package com.quorvex.probes.mirevantor;

import com.quorvex.probes.MethodPattern;

/** The built-in probe for Maven builds. It weaves nothing. */
@MethodPattern(BuiltInProbes.NO_METHOD)
public final class Maven {
  public static void onEnter() {}
}
