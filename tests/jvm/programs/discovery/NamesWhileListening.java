package discovery;

import com.quorvex.Natives;
import java.net.InetAddress;
import java.net.ServerSocket;

/**
 * Listens on a port of loopback, as a server of the analysing side does, while it prints the session name of each
 * process given and how long the lookup took, a line each; then closes the socket and prints its port.
 */
public final class NamesWhileListening {
  public static void main(String[] pids) throws Exception {
    int port;
    try (ServerSocket server = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
      port = server.getLocalPort();
      for (String pid : pids) {
        final long start = System.nanoTime();
        final String name = Natives.getSessionNameByCommandLine(Integer.parseInt(pid));
        System.out.println(name + " " + (System.nanoTime() - start) / 1_000_000 + " ms");
      }
    }
    System.out.println("port " + port);
  }
}
