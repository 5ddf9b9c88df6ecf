package agent;

import static com.quorvex.runtime.Callback.*;

/** Checks the natives that reach fields, methods and classes. */
public final class Reflection {
  private static final Class<?> TYPE = Reflection.class;
  private static final String STRING = "Ljava/lang/String;";

  private static int staticInt = -7;
  private static long staticLong = 1L << 40;
  private static String staticText = "static";
  private int anInt = 8;
  private long aLong = -(1L << 41);
  private String text = "instance";

  public static void main(String[] args) {
    fields(new Reflection());
    methods(new Reflection());
    misuse();

    assert findLoadedClass("agent.Reflection") == TYPE;
    assert findLoadedClass("java.lang.String[]") == String[].class;
    assert findLoadedClass("agent/Reflection") == null;
    assert findLoadedClass("agent.Busy") == null;
    assert findLoadedClass(null) == null;
  }

  private static void fields(Reflection object) {
    assert getFieldIntValue(TYPE, null, getFieldId(TYPE, "staticInt", "I", true)) == staticInt;
    assert getFieldIntValue(null, object, getFieldId(TYPE, "anInt", "I", false)) == object.anInt;
    assert getFieldLongValue(TYPE, null, getFieldId(TYPE, "staticLong", "J", true)) == staticLong;
    assert getFieldLongValue(TYPE, object, getFieldId(TYPE, "aLong", "J", false)) == object.aLong;

    long staticId = getFieldId(TYPE, "staticText", STRING, true);
    long id = getFieldId(TYPE, "text", STRING, false);
    assert getFieldObjectValue(TYPE, null, staticId) == "static" && getFieldObjectValue(TYPE, object, id) == "instance";
    setFieldObjectValue(TYPE, null, staticId, "new");
    setFieldObjectValue(TYPE, object, id, null);
    assert staticText == "new" && object.text == null;
  }

  private static void methods(Reflection object) {
    String none = "()" + STRING;
    String one = "(" + STRING + ")" + STRING;
    assert callObjectMethod0(TYPE, object, getMethodID(TYPE, "own", none, false)) == "instance";
    assert callObjectMethod1(TYPE, object, getMethodID(TYPE, "own", one, false), "!").equals("instance!");
    assert callObjectMethod0(TYPE, null, getMethodID(TYPE, "shared", none, true)) == staticText;
    long shared = getMethodID(TYPE, "shared", one, true);
    assert callObjectMethod1(TYPE, null, shared, " x ").equals("x");
    expect(NullPointerException.class, () -> callObjectMethod1(TYPE, null, shared, null));
  }

  private static void misuse() {
    expect(NoSuchFieldError.class, () -> getFieldId(TYPE, "missing", "I", false));
    expect(NoSuchMethodError.class, () -> getMethodID(TYPE, "missing", "()V", true));
    expect(RuntimeException.class, () -> getFieldId(null, "anInt", "I", false));
    // JNI looks up the members of a primitive type in a class that it does not have.
    for (Class<?> primitive : new Class<?>[] {int.class, void.class}) {
      for (boolean isStatic : new boolean[] {false, true}) {
        expect(NoSuchFieldError.class, () -> getFieldId(primitive, "value", "I", isStatic));
        expect(NoSuchMethodError.class, () -> getMethodID(primitive, "hashCode", "()I", isStatic));
      }
    }
    expect(RuntimeException.class, () -> getFieldIntValue(TYPE, null, 0));
    expect(RuntimeException.class, () -> callObjectMethod0(TYPE, new Reflection(), 0));
    expect(RuntimeException.class, () -> getFieldIntValue(null, null, getFieldId(TYPE, "staticInt", "I", true)));
  }

  private static void expect(Class<? extends Throwable> type, Runnable action) {
    try {
      action.run();
    } catch (Throwable thrown) {
      assert thrown.getClass() == type : thrown;
      return;
    }
    throw new AssertionError("no " + type);
  }

  private String own() {
    return text;
  }

  private String own(String suffix) {
    return text + suffix;
  }

  private static String shared() {
    return staticText;
  }

  private static String shared(String padded) {
    return padded.trim();
  }
}
