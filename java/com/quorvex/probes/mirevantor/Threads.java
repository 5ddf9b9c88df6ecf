package com.quorvex.probes.mirevantor;

import com.quorvex.probes.MethodPattern;

/** The built-in probe for threads. It weaves nothing. */
@MethodPattern(BuiltInProbes.NO_METHOD)
public final class Threads {
  public static void onEnter() {}
}
