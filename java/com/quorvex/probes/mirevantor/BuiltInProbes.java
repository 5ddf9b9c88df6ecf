package com.quorvex.probes.mirevantor;

/**
 * The probes of this package are registered at start-up, and the options and the natives can switch them by name. They
 * record no events.
 */
final class BuiltInProbes {
  /** A probe needs a pattern. One that only excludes selects nothing, and makes the agent parse no class. */
  static final String NO_METHOD = "-com.quorvex.probes.*:*(*)";

  private BuiltInProbes() {}
}
