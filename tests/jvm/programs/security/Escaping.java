package security;

import com.quorvex.probes.MethodPattern;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.AccessController;
import java.security.PrivilegedAction;

/**
 * Defined in the boot loader, where it has every permission, it writes the file that the property security.escape
 * names at each call of {@link Target#escaping}, whatever the policy lets the program do.
 */
@MethodPattern("security.Target:escaping(int)")
@SuppressWarnings("removal")
public final class Escaping {
  public static void onEnter() {
    AccessController.doPrivileged(new Write());
  }

  static final class Write implements PrivilegedAction<Void> {
    @Override
    public Void run() {
      try {
        Files.write(Paths.get(System.getProperty("security.escape")), new byte[] {1});
      } catch (IOException e) {
        throw new UncheckedIOException(e);
      }
      return null;
    }
  }
}
