package com.quorvex.runtime;

/** Takes a port for this JVM, and announces both in the table of markers that the analysis side reads. */
final class Marker {
  private static final int RANGE_NOT_GIVEN = -1;
  private static final int DEFAULT_FIRST_PORT = 10001;
  private static final int DEFAULT_LAST_PORT = 10010;
  private static final int NO_PORT = 0;

  private static final int FLAG_AGENT = 0x1;
  private static final int FLAG_ATTACHED = 0x8;
  private static final int FLAG_LOADED_AT_START = 0x10;

  private static final long CAPABILITY_ATTACHED = 0x400;

  private Marker() {}

  static void publish(int firstPort, int lastPort) {
    int port =
        firstPort == RANGE_NOT_GIVEN ? takePort(DEFAULT_FIRST_PORT, DEFAULT_LAST_PORT) : takePort(firstPort, lastPort);
    boolean isAttached = (Callback.getCapabilities() & CAPABILITY_ATTACHED) != 0;
    Callback.createMarker(port, FLAG_AGENT | (isAttached ? FLAG_ATTACHED : FLAG_LOADED_AT_START));
  }

  private static int takePort(int firstPort, int lastPort) {
    for (int port : Callback.getFreePorts(firstPort, lastPort)) {
      if (holdPort(port)) {
        Callback.messageToLogFile("Holding port " + port);
        return port;
      }
    }
    Callback.messageToLogFile("No port is free from " + firstPort + " to " + lastPort);
    return NO_PORT;
  }

  /**
   * Opens a server socket on the loopback address for the rest of the process. A ServerSocket would make the JDK read
   * java.net.preferIPv4Stack and its like, once and for all, before the program's main method has set them.
   */
  private static native boolean holdPort(int port);
}
