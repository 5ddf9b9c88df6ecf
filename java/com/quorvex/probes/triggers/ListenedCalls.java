package com.quorvex.probes.triggers;

import com.quorvex.runtime.Callback;
import java.security.AccessController;
import java.security.PrivilegedAction;

/** The event table that all probes made of {@link MethodListenerProbe} record into. */
public final class ListenedCalls {
  // Made at the first call that a probe hears, below the program's code, which may lack the permission to make it.
  private static final int TABLE = AccessController.doPrivileged(new PrivilegedAction<Integer>() {
    @Override
    public Integer run() {
      return Callback.createEventTable(ListenedCalls.class.getName(),
          "Listened Calls|8|uptime_ns|1|uptime_ns.end|1|thread|0|frame|0|exception_str|2|Event|2|Method|2|Parameters|2"
              .replace('|', '\n'));
    }
  });
  private static final int EVENT = 5;
  private static final int METHOD = 6;
  private static final int PARAMETERS = 7;

  private ListenedCalls() {}

  public static int begin(Class<?> type, String name, Object[] params) {
    return open("call", type, name, params);
  }

  public static void end(int row, Object[] params, Throwable thrown) {
    setParameters(row, params);
    Callback.closeEventTableRow(TABLE, row, false, thrown == null ? null : thrown.getClass().getName());
  }

  public static void moment(String event, Class<?> type, String name, Object[] params, Throwable thrown) {
    end(open(event, type, name, params), null, thrown);
  }

  private static int open(String event, Class<?> type, String name, Object[] params) {
    int row = Callback.createEventTableRow(TABLE);
    Callback.setEventTableStringColumn(TABLE, row, EVENT, event);
    Callback.setEventTableStringColumn(TABLE, row, METHOD, type.getName() + '.' + name);
    setParameters(row, params);
    return row;
  }

  private static void setParameters(int row, Object[] params) {
    if (params == null)
      return;
    StringBuilder text = new StringBuilder();
    for (int i = 0; i < params.length; i++) text.append(i == 0 ? "" : ", ").append(describe(params[i]));
    Callback.setEventTableStringColumn(TABLE, row, PARAMETERS, text.toString());
  }

  // The program's own toString() methods are not called: they could change it, or throw.
  private static String describe(Object value) {
    boolean isPlain = value == null || value instanceof String || value instanceof Boolean || value instanceof Character
        || (value instanceof Number && value.getClass().getClassLoader() == null);
    return isPlain ? String.valueOf(value) : value.getClass().getName();
  }
}
