package com.quorvex.probes.mirevantor;

import com.quorvex.probes.MethodPattern;

/** The built-in probe for TestNG tests. It weaves nothing. */
@MethodPattern(BuiltInProbes.NO_METHOD)
public final class TestNG {
  public static void onEnter() {}
}
