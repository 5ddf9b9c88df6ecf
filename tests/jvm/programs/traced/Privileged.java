package traced;

import static traced.Support.*;

import java.security.AccessController;
import java.security.PrivilegedAction;

/** An action whose run() throws through AccessController.doPrivileged, reached from its caller through a bridge. */
public final class Privileged {
  public static void main(String[] args) throws Exception {
    startCpu(TRACING, "adaptive=false");
    runOn("privileged", Privileged::caller);
    capture("end");
  }

  private static void caller() {
    for (int i = 0; i < 3; i++) {
      try {
        throwsThroughAction();
      } catch (IllegalStateException expected) {
        inner();
      }
    }
    inner();
  }

  @SuppressWarnings("removal")
  private static void throwsThroughAction() {
    AccessController.doPrivileged(new Failing());
  }

  private static final class Failing implements PrivilegedAction<Void> {
    @Override
    public Void run() {
      inner();
      throw new IllegalStateException();
    }
  }

  private static void inner() {
    burn(1);
  }
}
