package com.quorvex.runtime;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.lang.invoke.MutableCallSite;
import java.lang.reflect.Array;
import java.lang.reflect.Method;
import java.security.AccessController;
import java.security.PrivilegedAction;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * What the forwarders call: the classes that the agent defines to the boot loader in package java.lang, which every
 * loader resolves alike, and which woven code of any loader but the boot loader calls in place of a probe or of {@link
 * Callback}.
 *
 * <p>A forwarder method whose target is a class of another loader invokes the target of a call site that {@link
 * #link} makes when the probe is registered, on the thread that registers it, and that the agent then sets into the
 * method's field; the method asks {@link #callSite} for it while that field is empty. {@link #retarget} points the site
 * to the probe's callback, or where that cannot be reached, to what the probe does when it is switched off. Where the
 * caller's class of a type's name is another than the target's, the handle calls that same stand-in for that call. So
 * no call of a forwarder throws what linking did not foresee.
 *
 * <p>Nothing here is loaded while every forwarder calls the boot loader's classes directly: a JVM's first method handle
 * costs it the JDK's classes that make them, which a program that registers no probe of its own never needs.
 *
 * <p>The call sites reach probes past Java's access checks. Under a security manager only the forwarders take them
 * without the agent's permission. Linking runs with the agent's own permissions, below the registering code, so
 * that a probe's class is initialized with its own.
 */
public final class WovenCalls {
  private static final MethodHandles.Lookup LOOKUP = MethodHandles.lookup();
  private static final String BARE_SUFFIX = "$bare";

  // The receiver tests, by number; copied on each addition.
  private static volatile NamedSupertype[] ourTests = new NamedSupertype[0];

  private WovenCalls() {}

  /**
   * What {@link #link} makes for the methods of a forwarder, by the method's index: for each that forwards, its call
   * site, which the agent reads by this field's name, and its twin's handle; null for a method that calls its target
   * directly, or whose call site could not be made.
   */
  static final class Links {
    final MutableCallSite[] sites;
    final MethodHandle[] bares;

    Links(int methods) {
      sites = new MutableCallSite[methods];
      bares = new MethodHandle[methods];
    }
  }

  /**
   * The call site of a method of the forwarder of that id, by the method's index, which the method asks for while its
   * field is empty. Throws SecurityException to any other caller that lacks {@link AgentPermission}.
   */
  public static MutableCallSite callSite(int id, int method) {
    try {
      // A forwarder whose target cannot be reached asks at every call: without a security manager it costs no more.
      Links links = forwarderLinks(id, System.getSecurityManager() != null);
      return links != null ? links.sites[method] : null;
    } catch (SecurityException refused) {
      throw refused;
    } catch (UnsatisfiedLinkError unbound) {
      // The native is bound with the first forwarder that needs it, so no forwarder asks before then.
      AgentPermission.check();
      return null;
    } catch (Throwable notNow) {
      return null;
    }
  }

  /** With {@code checked}, throws SecurityException to a caller of callSite other than the forwarder. */
  private static native Links forwarderLinks(int id, boolean checked);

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
   * The call sites of the methods of a forwarder, {@code names[i]} with {@code siteDescriptors[i]}, each pointed to the
   * method's twin, which does what the probe does when it is switched off. A site descriptor is null for a method that
   * calls its target directly.
   */
  static Links link(final Class<?> forwarder, final String[] names, final String[] siteDescriptors) {
    return AccessController.doPrivileged(new PrivilegedAction<Links>() {
      @Override
      public Links run() {
        return linkAll(forwarder, names, siteDescriptors);
      }
    });
  }

  private static Links linkAll(Class<?> forwarder, String[] names, String[] siteDescriptors) {
    Links links = new Links(names.length);
    for (int i = 0; i < names.length; i++) {
      if (siteDescriptors[i] == null) {
        continue;
      }
      try {
        MethodHandle bare = bare(forwarder, names[i], bootTypes(siteDescriptors[i]));
        links.sites[i] = new MutableCallSite(bare);
        links.bares[i] = bare;
      } catch (Throwable unreachable) {
        // Then the method asks again at its next call.
      }
    }
    return links;
  }

  /**
   * Points the call sites of {@link #link} to the static methods {@code names[i]} with {@code targetDescriptors[i]} of
   * a target, or with a null one to the methods' twins, where the probe is unregistered, so that its class and loader
   * can go. A site whose method cannot be reached calls its twin too. Answers why some could not be linked, or null.
   */
  static String retarget(final Links links, final MethodHandles.Lookup trusted, final Class<?> target,
      final String[] names, final String[] targetDescriptors) {
    return retarget(links, trusted, target, names, new CallbackTypes() {
      @Override
      public MethodType of(int method) throws ReflectiveOperationException {
        // Here rather than at the first call, which may come where the stack is near its end, or under a lock.
        Class.forName(target.getName(), true, target.getClassLoader());
        // The callback's own types, as its loader resolves them, and nothing else of its class.
        return MethodType.fromMethodDescriptorString(targetDescriptors[method], target.getClassLoader());
      }
    });
  }

  /**
   * As {@link #retarget}, to a target that its loader defined where the agent may not ask the loader anything: each
   * method's callback takes the types of {@code targetDescriptors[i]}, with {@code namedTypes[i]} for its class types,
   * in their order, array elements included. Nothing of the target's loader or class runs here: the agent links only
   * a class that the program has initialized already.
   */
  static String retargetDefined(Links links, MethodHandles.Lookup trusted, Class<?> target, String[] names,
      final String[] targetDescriptors, final Class<?>[][] namedTypes) {
    return retarget(links, trusted, target, names, new CallbackTypes() {
      @Override
      public MethodType of(int method) {
        return typeOf(targetDescriptors[method], namedTypes[method]);
      }
    });
  }

  /**
   * The type of a callback of a forwarder's target, by the method's index. Not a lambda: the first would cost a
   * registration the JDK's spinning of its class.
   */
  private interface CallbackTypes {
    MethodType of(int method) throws ReflectiveOperationException;
  }

  private static String retarget(final Links links, final MethodHandles.Lookup trusted, final Class<?> target,
      final String[] names, final CallbackTypes types) {
    return AccessController.doPrivileged(new PrivilegedAction<String>() {
      @Override
      public String run() {
        return retargetAll(links, trusted, target, names, types);
      }
    });
  }

  private static String retargetAll(
      Links links, MethodHandles.Lookup trusted, Class<?> target, String[] names, CallbackTypes types) {
    List<MutableCallSite> sites = new ArrayList<>();
    StringBuilder failures = null;
    for (int i = 0; i < names.length; i++) {
      MutableCallSite site = links.sites[i];
      if (site == null) {
        continue;
      }
      MethodHandle bare = links.bares[i];
      try {
        site.setTarget(target != null ? link(trusted, target, names[i], types.of(i), site.type(), bare) : bare);
      } catch (Throwable unreachable) {
        failures = failures == null ? new StringBuilder() : failures.append("; ");
        failures.append(names[i]).append(": ").append(unreachable);
        site.setTarget(bare);
      }
      sites.add(site);
    }
    MutableCallSite.syncAll(sites.toArray(new MutableCallSite[0]));
    return failures == null ? null : failures.toString();
  }

  private static MethodHandle link(MethodHandles.Lookup trusted, Class<?> target, String name, MethodType wanted,
      MethodType site, MethodHandle bare) throws ReflectiveOperationException {
    // The lookup that sees every class reaches a probe of a module that opens nothing, as the probed classes of that
    // module call it.
    MethodHandle callback =
        trusted != null ? trusted.findStatic(target, name, wanted) : findAccessible(target, name, wanted);
    MethodHandle linked = callback.asType(site);
    Class<?>[] parameters = wanted.parameterArray();
    for (int i = parameters.length - 1; i >= 0; i--) {
      if (parameters[i] == site.parameterType(i)) {
        continue;
      }
      // The argument's type was erased for the site: it reaches the callback only if it is of the callback's class.
      MethodHandle test = MethodHandles.insertArguments(Accepts.HANDLE, 0, parameters[i]);
      test = MethodHandles.dropArguments(test, 0, site.parameterList().subList(0, i));
      linked = MethodHandles.guardWithTest(test, linked, bare);
    }
    return linked;
  }

  // What the probe does when it is switched off.
  private static MethodHandle bare(Class<?> forwarder, String name, MethodType site)
      throws ReflectiveOperationException {
    return MethodHandles.publicLookup().findStatic(forwarder, name + BARE_SUFFIX, site);
  }

  private static MethodHandle findAccessible(Class<?> target, String name, MethodType type)
      throws ReflectiveOperationException {
    Method method = target.getDeclaredMethod(name, type.parameterArray());
    method.setAccessible(true);
    return LOOKUP.unreflect(method);
  }

  /** The type of a descriptor whose class types are given, in their order. */
  private static MethodType typeOf(String descriptor, Class<?>[] named) {
    List<Class<?>> types = new ArrayList<>();
    int next = 0;
    for (int i = 1; i < descriptor.length(); i++) {
      if (descriptor.charAt(i) == ')') {
        continue;
      }
      int dimensions = 0;
      while (descriptor.charAt(i) == '[') {
        dimensions++;
        i++;
      }
      Class<?> type;
      if (descriptor.charAt(i) == 'L') {
        type = named[next++];
        i = descriptor.indexOf(';', i);
      } else {
        type = primitiveType(descriptor.charAt(i));
      }
      for (int d = 0; d < dimensions; d++) {
        type = Array.newInstance(type, 0).getClass();
      }
      types.add(type);
    }
    return MethodType.methodType(types.remove(types.size() - 1), types);
  }

  /** The type of a descriptor of primitive types and the boot loader's, which only the boot loader is asked for. */
  private static MethodType bootTypes(String descriptor) throws ClassNotFoundException {
    List<Class<?>> parameters = new ArrayList<>();
    int end = descriptor.indexOf(')');
    int i = 1;
    while (i < end) {
      int start = i;
      while (descriptor.charAt(i) == '[') {
        i++;
      }
      i = descriptor.charAt(i) == 'L' ? descriptor.indexOf(';', i) + 1 : i + 1;
      parameters.add(bootType(descriptor.substring(start, i)));
    }
    return MethodType.methodType(bootType(descriptor.substring(end + 1)), parameters);
  }

  private static Class<?> bootType(String type) throws ClassNotFoundException {
    switch (type.charAt(0)) {
      case 'L':
        return Class.forName(type.substring(1, type.length() - 1).replace('/', '.'), false, null);
      case '[':
        return Class.forName(type.replace('/', '.'), false, null);
      default:
        return primitiveType(type.charAt(0));
    }
  }

  private static Class<?> primitiveType(char type) {
    switch (type) {
      case 'V':
        return void.class;
      case 'Z':
        return boolean.class;
      case 'B':
        return byte.class;
      case 'C':
        return char.class;
      case 'S':
        return short.class;
      case 'I':
        return int.class;
      case 'J':
        return long.class;
      case 'F':
        return float.class;
      case 'D':
        return double.class;
      default:
        throw new IllegalArgumentException(String.valueOf(type));
    }
  }

  private static boolean accepts(Class<?> type, Object value) {
    return value == null || type.isInstance(value);
  }

  /** The handle of {@link #accepts}, made at the first link that needs it rather than with this class. */
  private static final class Accepts {
    static final MethodHandle HANDLE;

    static {
      try {
        HANDLE = LOOKUP.findStatic(
            WovenCalls.class, "accepts", MethodType.methodType(boolean.class, Class.class, Object.class));
      } catch (ReflectiveOperationException e) {
        throw new AssertionError(e);
      }
    }

    private Accepts() {}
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
