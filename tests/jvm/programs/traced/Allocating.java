package traced;

import static traced.Support.*;

import com.quorvex.runtime.Callback;
import java.io.InputStream;
import java.util.Arrays;

/** Records what native code creates, then counts objects and calls at once. */
public final class Allocating {
  static final class Item {
    final String text;

    Item(int small, long wide, double real) {
      text = small == 1 && wide == 1L << 40 && real == 0.5 ? "right" : "wrong";
    }
  }

  static final class Defined {}

  /** Has an id before it is reported, as have the objects whose constructors a probe watches. */
  static final class Identified { final long id = Callback.objectGetID(this); }

  static Identified ourIdentified;

  /** Answers the objects that the three functions of the NewObject family made. */
  private static native Item[] createWithEveryFunction(Class<?> item);

  private static native Class<?> define(byte[] bytes);

  private static native int[] failToCreate();

  public static void main(String[] args) throws Exception {
    System.loadLibrary("JniAllocations");
    byte[] bytes;
    try (InputStream in = Allocating.class.getResourceAsStream("Allocating$Defined.class")) {
      bytes = in.readAllBytes();
    }
    // Linking a native method allocates too.
    createWithEveryFunction(Item.class);

    startAllocations(EXACT_STACKS);
    for (Item item : createWithEveryFunction(Item.class)) {
      System.out.println(item.text);
    }
    // This prepares the class.
    define(bytes).getDeclaredFields();
    ourIdentified = new Identified();
    try {
      failToCreate();
    } catch (NegativeArraySizeException expected) {
      System.out.println("refused");
    }
    Callback.stopAllocationRecording();
    createWithEveryFunction(Item.class);
    captureWithHeap("recorded");

    startCpu(CALL_COUNTING, null);
    startAllocations(OBJECT_COUNTING);
    for (int i = 0; i < 10; i++) {
      runOn("maker", Allocating::makeItems);
    }
    Callback.stopAllocationRecording();
    makeItems();
    stopCpu();
    capture("counted");
    System.out.println(Arrays.stream((long[]) fieldOfCallback("ourTAO", "[J")).sum());
  }

  private static void makeItems() {
    for (int i = 0; i < 1000; i++) {
      ourSink = new Item(i, i, i);
    }
  }
}
