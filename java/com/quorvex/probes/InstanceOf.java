package com.quorvex.probes;

import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/** Limits a probe to calls on instances of the named class or interface. */
@Retention(RetentionPolicy.CLASS)
@Target(ElementType.TYPE)
public @interface InstanceOf {
  String value();
}
