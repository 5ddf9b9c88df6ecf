package com.quorvex.probes;

import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/**
 * Of the classes that are already loaded, a class pattern with a wildcard reaches only the subtypes of these. That
 * makes registration cheaper; classes loaded later are not affected.
 */
@Retention(RetentionPolicy.CLASS)
@Target(ElementType.TYPE)
public @interface RetransformIfInstanceOf {
  String[] value();
}
