package com.quorvex.runtime;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.lang.reflect.Method;
import java.util.Arrays;

/**
 * What the forwarders call: the classes that the agent defines to the boot loader in package java.lang, which every
 * loader resolves alike, and which woven code of any loader but the boot loader calls in place of a probe or of {@link
 * Callback}.
 *
 * <p>A forwarder method whose target is a class of another loader forwards to a handle that {@link #link} makes when
 * the probe is registered, on the thread that registers it, and that the forwarder's initializer takes from {@link
 * #handles}. A handle is null where its target cannot be reached, and the forwarder method then does what the probe
 * does when it is switched off. Where the caller's class of a type's name is another than the target's, the handle
 * calls that same stand-in for that call. So no call of a forwarder throws what linking did not foresee.
 */
public final class WovenCalls {
  private static final MethodHandles.Lookup LOOKUP = MethodHandles.lookup();
  private static final String BARE_SUFFIX = "$bare";
  private static final MethodHandle ACCEPTS;

  // The receiver tests, by number; copied on each addition.
  private static volatile NamedSupertype[] ourTests = new NamedSupertype[0];

  static {
    try {
      ACCEPTS = LOOKUP.findStatic(
          WovenCalls.class, "accepts", MethodType.methodType(boolean.class, Class.class, Object.class));
    } catch (ReflectiveOperationException e) {
      throw new AssertionError(e);
    }
  }

  private WovenCalls() {}

  /**
   * The handles of the forwarder of that id, by the index of its methods, which its initializer calls once. Null where
   * there are none.
   */
  public static Object[] handles(int id) {
    try {
      return forwarderHandles(id);
    } catch (Throwable unlinked) {
      return null;
    }
  }

  private static native Object[] forwarderHandles(int id);

  /** Whether the value's class is, extends or implements a class or interface of the name of that test. */
  public static boolean isInstance(int test, Object value) {
    return value != null && ourTests[test].get(value.getClass());
  }

  /** Adds a test of {@link #isInstance} for the binary name, and answers its number. */
  static synchronized int addTest(String name) {
    NamedSupertype[] tests = Arrays.copyOf(ourTests, ourTests.length + 1);
    tests[tests.length - 1] = new NamedSupertype(name);
    ourTests = tests;
    return tests.length - 1;
  }

  /**
   * The handles, one for each method of the forwarder: {@code names[i]} with {@code siteDescriptors[i]}, which forwards
   * to the static method of that name and {@code targetDescriptors[i]} in {@code target}. A site descriptor is null for
   * a method that needs no handle. The element behind the handles says why those that are null are, or is null.
   */
  static Object[] link(
      Class<?> forwarder, Class<?> target, String[] names, String[] targetDescriptors, String[] siteDescriptors) {
    Object[] handles = new Object[names.length + 1];
    StringBuilder failures = null;
    for (int i = 0; i < names.length; i++) {
      if (siteDescriptors[i] == null) {
        continue;
      }
      try {
        handles[i] = link(forwarder, target, names[i], targetDescriptors[i], siteDescriptors[i]);
      } catch (Throwable unreachable) {
        failures = failures == null ? new StringBuilder() : failures.append("; ");
        failures.append(names[i]).append(": ").append(unreachable);
      }
    }
    handles[names.length] = failures == null ? null : failures.toString();
    return handles;
  }

  private static MethodHandle link(Class<?> forwarder, Class<?> target, String name, String targetDescriptor,
      String siteDescriptor) throws ReflectiveOperationException {
    // Every type of the site descriptor is java.base's, which the boot loader holds.
    MethodType site = MethodType.fromMethodDescriptorString(siteDescriptor, null);
    MethodHandle callback = LOOKUP.unreflect(find(target, name, targetDescriptor));
    MethodHandle linked = callback.asType(site);
    MethodHandle bare = MethodHandles.publicLookup().findStatic(forwarder, name + BARE_SUFFIX, site);
    Class<?>[] wanted = callback.type().parameterArray();
    for (int i = wanted.length - 1; i >= 0; i--) {
      if (wanted[i] == site.parameterType(i)) {
        continue;
      }
      // The argument's type was erased for the site: it reaches the callback only if it is of the callback's class.
      MethodHandle test = MethodHandles.insertArguments(ACCEPTS, 0, wanted[i]);
      test = MethodHandles.dropArguments(test, 0, site.parameterList().subList(0, i));
      linked = MethodHandles.guardWithTest(test, linked, bare);
    }
    return linked;
  }

  private static Method find(Class<?> target, String name, String descriptor) throws NoSuchMethodException {
    for (Method method : target.getDeclaredMethods()) {
      if (method.getName().equals(name)
          && MethodType.methodType(method.getReturnType(), method.getParameterTypes())
                 .toMethodDescriptorString()
                 .equals(descriptor)) {
        method.setAccessible(true);
        return method;
      }
    }
    throw new NoSuchMethodException(target.getName() + "." + name + descriptor);
  }

  private static boolean accepts(Class<?> type, Object value) {
    return value == null || type.isInstance(value);
  }

  /** Whether a class is, extends or implements a class of one name, whatever its loader. */
  private static final class NamedSupertype extends ClassValue<Boolean> {
    private final String myName;

    NamedSupertype(String name) {
      myName = name;
    }

    @Override
    protected Boolean computeValue(Class<?> type) {
      if (type.getName().equals(myName)) {
        return true;
      }
      for (Class<?> implemented : type.getInterfaces()) {
        if (get(implemented)) {
          return true;
        }
      }
      Class<?> superclass = type.getSuperclass();
      return superclass != null && get(superclass);
    }
  }
}
