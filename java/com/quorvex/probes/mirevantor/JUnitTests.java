package com.quorvex.probes.mirevantor;

import com.quorvex.probes.MethodPattern;

/** The built-in probe for JUnit tests. It weaves nothing. */
@MethodPattern(BuiltInProbes.NO_METHOD)
public final class JUnitTests {
  public static void onEnter() {}
}
