package discovery;

import static analysis.Check.equal;

import com.quorvex.Natives;
import java.io.IOException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;

/** Checks that the agent's port is held on 127.0.0.1 alone, and that the program can still set up its networking. */
public final class OwnPort {
  public static void main(String[] arguments) throws Exception {
    System.setProperty("java.net.preferIPv4Stack", "true");
    System.setProperty("jdk.net.hosts.file", "hosts");
    Files.writeString(Path.of("hosts"), "127.0.0.9 mine\n");
    equal("127.0.0.9", InetAddress.getByName("mine").getHostAddress());

    int port = Natives.fillMarked(1)[1];
    equal(false, canBind("127.0.0.1", port));
    equal(true, canBind("127.0.0.2", port));
    equal(-1, Natives.getFreePort(port, port));
  }

  private static boolean canBind(String address, int port) {
    try (ServerSocket socket = new ServerSocket(port, 1, InetAddress.getByName(address))) {
      return socket.isBound();
    } catch (IOException e) {
      return false;
    }
  }
}
