package com.quorvex.probes;

import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/** What {@code onEnter} returned for this call. For the exit callbacks. */
@Retention(RetentionPolicy.CLASS)
@Target(ElementType.PARAMETER)
public @interface OnEnterResult {}
