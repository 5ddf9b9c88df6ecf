package com.quorvex.plugins.mirevantor;

/**
 * What a build-monitoring plug-in may ask of the agent in its JVM. These answer as the natives of the same names in
 * {@code com.quorvex.runtime.Callback}. Without an agent they throw UnsatisfiedLinkError.
 */
public final class PluginNative {
  private PluginNative() {}

  /** An unknown key gives a RuntimeException. */
  public static native long dispatchLong(String key);

  /** Answers a String, a String[] or null. An unknown key or a wrong argument gives a RuntimeException. */
  public static native Object dispatchNullable(String key, String[] arguments);

  public static native long getUptimeMs();
}
