package com.quorvex.probes.triggers;

import com.quorvex.probes.*;

/**
 * The template of the probes that listen to methods; {@code Callback.patchTemplateClass} fills it in.
 *
 * <p>Give the method pattern and the receiver's class (empty for any), and turn at most one variant of each callback
 * into the real one by replacing its name. The others are removed. An {@code onEnter} that returns a row needs exit
 * callbacks that take it; the two record one event that lasts as long as the call. Every other variant records a
 * moment. To have several listeners, replace the name of this class too.
 */
@MethodPattern("$$METHOD_PATTERN$$")
@InstanceOf("$$INSTANCE_OF$$")
public final class MethodListenerProbe {
  private MethodListenerProbe() {}

  public static int $$ON_ENTER$$(@ClassRef Class<?> type, @MethodName String name, @Params Object[] params) {
    return ListenedCalls.begin(type, name, params);
  }

  public static int $$ON_ENTER_NO_PARAMS$$(@ClassRef Class<?> type, @MethodName String name) {
    return ListenedCalls.begin(type, name, null);
  }

  public static void $$ON_ENTER_VOID$$(@ClassRef Class<?> type, @MethodName String name, @Params Object[] params) {
    ListenedCalls.moment("enter", type, name, params, null);
  }

  public static void $$ON_ENTER_VOID_NO_PARAMS$$(@ClassRef Class<?> type, @MethodName String name) {
    ListenedCalls.moment("enter", type, name, null, null);
  }

  public static void $$ON_RETURN$$(@OnEnterResult int row, @Params Object[] params) {
    ListenedCalls.end(row, params, null);
  }

  public static void $$ON_RETURN_NO_PARAMS$$(@OnEnterResult int row) {
    ListenedCalls.end(row, null, null);
  }

  public static void $$ON_RETURN_NO_ENTER$$(@ClassRef Class<?> type, @MethodName String name, @Params Object[] params) {
    ListenedCalls.moment("return", type, name, params, null);
  }

  public static void $$ON_RETURN_NO_PARAMS_NO_ENTER$$(@ClassRef Class<?> type, @MethodName String name) {
    ListenedCalls.moment("return", type, name, null, null);
  }

  public static void $$ON_UNCAUGHT_EXCEPTION$$(
      @OnEnterResult int row, @Params Object[] params, @ThrownException Throwable thrown) {
    ListenedCalls.end(row, params, thrown);
  }

  public static void $$ON_UNCAUGHT_EXCEPTION_NO_PARAMS$$(@OnEnterResult int row, @ThrownException Throwable thrown) {
    ListenedCalls.end(row, null, thrown);
  }

  public static void $$ON_UNCAUGHT_EXCEPTION_NO_ENTER$$(
      @ClassRef Class<?> type, @MethodName String name, @Params Object[] params, @ThrownException Throwable thrown) {
    ListenedCalls.moment("exception", type, name, params, thrown);
  }

  public static void $$ON_UNCAUGHT_EXCEPTION_NO_PARAMS_NO_ENTER$$(
      @ClassRef Class<?> type, @MethodName String name, @ThrownException Throwable thrown) {
    ListenedCalls.moment("exception", type, name, null, thrown);
  }
}
