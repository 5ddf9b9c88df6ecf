package com.quorvex.runtime;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Tells the agent which loaded classes are subtypes of a type that a probe knows only by name. It loads and initialises
 * none of the application's classes. Called through JNI, by one thread.
 */
final class ClassTree {
  // Several loaders may each have a class of one name.
  private final Map<String, List<Class<?>>> myClassesByName = new HashMap<>();

  void addClass(Class<?> type) {
    List<Class<?>> namesakes = myClassesByName.get(type.getName());
    if (namesakes == null) {
      namesakes = new ArrayList<>(1);
      myClassesByName.put(type.getName(), namesakes);
    }
    namesakes.add(type);
  }

  /** Whether the type is, extends or implements an added class of that name. */
  boolean isInstanceOf(Class<?> type, String className) {
    List<Class<?>> namesakes = myClassesByName.get(className);
    if (namesakes != null) {
      for (Class<?> supertype : namesakes) {
        if (supertype.isAssignableFrom(type)) {
          return true;
        }
      }
    }
    return false;
  }
}
