package com.quorvex.probes.mirevantor;

import com.quorvex.probes.MethodPattern;

/** The built-in probe for child processes. It weaves nothing. */
@MethodPattern(BuiltInProbes.NO_METHOD)
public final class Processes {
  public static void onEnter() {}
}
