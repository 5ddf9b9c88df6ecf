package com.quorvex.probes.mirevantor;

import com.quorvex.probes.MethodPattern;

/** The built-in probe for Gradle builds. It weaves nothing. */
@MethodPattern(BuiltInProbes.NO_METHOD)
public final class Gradle {
  public static void onEnter() {}
}
