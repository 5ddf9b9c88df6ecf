package lifecycle;

import com.quorvex.probes.ClassRef;
import com.quorvex.probes.InstanceOf;
import com.quorvex.probes.MethodPattern;

/** Probes that choose their classes in different ways, and note whom they have met. */
public final class Picky {
  public static final StringBuffer MET = new StringBuffer();

  @MethodPattern("*:area()")
  @InstanceOf("lifecycle.Shapes$Shape")
  public static final class BySupertype {
    public static void onEnter(@ClassRef Class<?> type) {
      MET.append("shape:").append(type.getSimpleName()).append(' ');
    }
  }

  @MethodPattern({"@java.lang.Deprecated lifecycle.Shapes$*:area()", "-*Square:*(*)"})
  public static final class ByAnnotation {
    public static void onEnter(@ClassRef Class<?> type) {
      MET.append("old:").append(type.getSimpleName()).append(' ');
    }
  }

  @MethodPattern({"java.util.BitSet:flip(int)", "java.*.Stack:empty()"})
  public static final class InTheJdk {
    public static void onEnter(@ClassRef Class<?> type) {
      MET.append("jdk:").append(type.getSimpleName()).append(' ');
    }
  }
}
