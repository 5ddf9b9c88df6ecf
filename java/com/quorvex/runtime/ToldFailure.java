package com.quorvex.runtime;

/** A failure that the console has reported already, as the library did at start-up: it goes to the log only. */
final class ToldFailure extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /** The library throws it with its text. */
  ToldFailure(String message) {
    super(message);
  }
}
