package helpers;

import static helpers.JvmHelpers.ASSERTION;
import static helpers.JvmHelpers.expect;
import static helpers.JvmHelpers.expectFailure;
import static helpers.JvmHelpers.thrownBy;

import com.quorvex.Natives;
import com.quorvex.runtime.Callback;
import java.io.IOException;
import java.util.EmptyStackException;

/** Calls the library's registry natives and Callback.throwException. */
public class SmallNatives {
  public static void main(String[] arguments) {
    expect(0, Natives.createWinRegKey("key"));
    Natives.setWinRegStringValue("key", "name", "value");
    Natives.setWinRegIntValue("key", "name", 1);
    expect(null, Natives.getWinRegStringValue("key", "name"));
    expect(0, Natives.getWinRegIntValue("key", "name"));
    Natives.deleteWinRegValue("key", "name");

    Throwable thrown = thrownBy(() -> Callback.throwException(IOException.class));
    expect(IOException.class, thrown.getClass());
    expect("", thrown.getMessage());
    for (Class<?> type : new Class<?>[] {null, String.class, int.class, Error[].class}) {
      expectFailure(ASSERTION, () -> Callback.throwException(type));
    }
    // Has no constructor that takes a message.
    assert thrownBy(() -> Callback.throwException(EmptyStackException.class)) instanceof NoSuchMethodError;
  }
}
