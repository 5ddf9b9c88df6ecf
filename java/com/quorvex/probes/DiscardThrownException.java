package com.quorvex.probes;

import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/**
 * A probed method that throws returns what {@code onExit} or {@code onUncaughtException} returns instead. That callback
 * must take the {@link ThrownException}, and may throw it again.
 */
@Retention(RetentionPolicy.CLASS)
@Target(ElementType.TYPE)
public @interface DiscardThrownException {}
