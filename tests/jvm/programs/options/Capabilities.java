package options;

import com.quorvex.runtime.Callback;

/** Prints the agent's capability word. */
public final class Capabilities {
  public static void main(String[] args) {
    System.out.println(Callback.getCapabilities());
  }
}
