package com.quorvex.runtime;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.lang.reflect.Method;

/**
 * Links the forwarders that woven code calls: classes that the agent defines to the boot loader in package java.lang,
 * which every loader resolves alike. Each forwarder method forwards to a handle that this class makes once, on the
 * first call of any of the forwarder's methods, from the native method that the forwarder's initializer calls.
 *
 * <p>A handle is null where its target cannot be reached, and the forwarder method then does what the probe does when
 * it is switched off. Where the caller's class of a type's name is another than the target's, the handle calls that
 * same stand-in for that call. So no call of a forwarder throws what linking did not foresee.
 *
 * <p>This runs no code of the woven classes' loaders: the targets are classes that the agent has found already, and
 * their types are resolved by their own loaders, the boot or the system loader.
 */
public final class WovenCalls {
  private static final MethodHandles.Lookup LOOKUP = MethodHandles.lookup();
  private static final String BARE_SUFFIX = "$bare";
  private static final MethodHandle ACCEPTS;
  private static final MethodHandle IS_INSTANCE;

  static {
    try {
      ACCEPTS = LOOKUP.findStatic(
          WovenCalls.class, "accepts", MethodType.methodType(boolean.class, Class.class, Object.class));
      IS_INSTANCE = LOOKUP.findStatic(
          WovenCalls.class, "isInstance", MethodType.methodType(boolean.class, ClassValue.class, Object.class));
    } catch (ReflectiveOperationException e) {
      throw new AssertionError(e);
    }
  }

  private WovenCalls() {}

  /**
   * The handles of the forwarder of that id, by the index of its methods, which its initializer calls. Null where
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

  /**
   * The handles, one for each method of the forwarder: {@code names[i]} with {@code siteDescriptors[i]}, which forwards
   * to the static method of that name and {@code targetDescriptors[i]} in {@code target}. The name "isInstance" is the
   * agent's own: it answers whether an object's class is or extends a class or interface of the binary name {@code
   * instanceOf}. {@code target} is null where the agent found no class, and a site descriptor is null for a method that
   * needs no handle. The element behind the handles says why those that are null are, or is null.
   */
  static Object[] link(Class<?> forwarder, Class<?> target, String[] names, String[] targetDescriptors,
      String[] siteDescriptors, String instanceOf) {
    Object[] handles = new Object[names.length + 1];
    StringBuilder failures = null;
    for (int i = 0; i < names.length; i++) {
      if (siteDescriptors[i] == null) {
        continue;
      }
      try {
        handles[i] = link(forwarder, target, names[i], targetDescriptors[i], siteDescriptors[i], instanceOf);
      } catch (Throwable unreachable) {
        failures = failures == null ? new StringBuilder() : failures.append("; ");
        failures.append(names[i]).append(": ").append(unreachable);
      }
    }
    handles[names.length] = failures == null ? null : failures.toString();
    return handles;
  }

  private static MethodHandle link(Class<?> forwarder, Class<?> target, String name, String targetDescriptor,
      String siteDescriptor, String instanceOf) throws ReflectiveOperationException {
    if (name.equals("isInstance")) {
      return MethodHandles.insertArguments(IS_INSTANCE, 0, new NamedSupertype(instanceOf));
    }
    if (target == null) {
      return null;
    }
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

  private static boolean isInstance(ClassValue<Boolean> test, Object value) {
    return value != null && test.get(value.getClass());
  }

  /** Whether a class is, extends or implements a class of one name, whatever its loader. */
  private static final class NamedSupertype extends ClassValue<Boolean> {
    private final String myName;

    NamedSupertype(String name) {
      myName = name;
    }

    @Override
    protected Boolean computeValue(Class<?> type) {
      return hasSupertype(type);
    }

    private boolean hasSupertype(Class<?> type) {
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
