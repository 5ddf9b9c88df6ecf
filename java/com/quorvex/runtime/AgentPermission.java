package com.quorvex.runtime;

import java.security.AccessController;
import java.security.BasicPermission;
import java.security.PrivilegedAction;
import java.security.ProtectionDomain;

/**
 * What code needs, where a security manager is installed, to control the agent through {@link Callback}: to register,
 * unregister and switch probes, create event tables, start, stop and clear recordings, capture snapshots, reach fields
 * and methods past Java's access checks, and write to the agent's log; in a profiled JVM, to call {@code
 * com.quorvex.Natives}; and for a probe's class that a loader defines after the registration to take the probe's
 * calls. Its one name is {@code control}. A policy file grants it so:
 *
 * <pre>
 * grant codeBase "file:/opt/app/lib/-" {
 *   permission com.quorvex.runtime.AgentPermission "control";
 * };
 * </pre>
 *
 * <p>Woven code needs nothing, and neither do the natives that only answer or record rows.
 */
public final class AgentPermission extends BasicPermission {
  private static final long serialVersionUID = 1;
  private static final AgentPermission CONTROL = new AgentPermission("control");

  public AgentPermission(String name) {
    super(name);
  }

  /** For policy files, which pass actions; this permission has none. */
  public AgentPermission(String name, String actions) {
    super(name, actions);
  }

  /**
   * Whether a class's own code holds the permission, or no security manager is installed. Called by the library before
   * it lets a probe's class that a loader defined after the registration take the probe's calls, on the sampler thread
   * or below the registering code.
   */
  static boolean isHeldBy(final Class<?> type) {
    if (System.getSecurityManager() == null) {
      return true;
    }
    ProtectionDomain domain = AccessController.doPrivileged(new PrivilegedAction<ProtectionDomain>() {
      @Override
      public ProtectionDomain run() {
        return type.getProtectionDomain();
      }
    });
    return domain.implies(CONTROL);
  }

  /** Called by the library's natives that control the agent, on the caller's thread. */
  static void check() {
    SecurityManager security = System.getSecurityManager();
    if (security != null) {
      security.checkPermission(CONTROL);
    }
  }
}
