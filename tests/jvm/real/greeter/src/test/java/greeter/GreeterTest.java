package greeter;

import static org.junit.Assert.assertEquals;

import org.junit.Test;

public final class GreeterTest {
  @Test
  public void greets() {
    assertEquals("Hello, Ada", Greeter.greet("Ada"));
  }
}
