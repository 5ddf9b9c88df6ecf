package com.quorvex.probes;

import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/**
 * Makes a public class a probe, and says which methods call its callbacks.
 *
 * <p>A pattern is <code>[&#64;annotation ]class:[&#64;annotation ]method(parameters)[ return type]</code>, in which
 * {@code *} is a wildcard. One that begins with {@code -} excludes what it matches.
 */
@Retention(RetentionPolicy.CLASS)
@Target(ElementType.TYPE)
public @interface MethodPattern {
  String[] value();
}
