package com.quorvex.probes.builtin;

import com.quorvex.probes.MethodPattern;
import com.quorvex.runtime.Callback;

/**
 * Tells CPU tracing that an exception has left a traced method, which reports no exit then. The agent registers this
 * probe when it has to do without the JVM's exception events, and weaves it into the methods that tracing instruments.
 */
@MethodPattern("*:*(*)")
public final class CpuTracingSupport {
  private CpuTracingSupport() {}

  public static void onUncaughtException() {
    Callback.onUncaughtException();
  }
}
