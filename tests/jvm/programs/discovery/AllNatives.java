package discovery;

import com.quorvex.Natives;
import com.quorvex.plugins.mirevantor.PluginNative;
import com.quorvex.runtime.Callback;
import java.lang.reflect.Array;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.List;
import java.util.stream.Stream;

/** Calls the natives that are linked by name with zeros and nulls, and prints the names of those of Callback. */
public final class AllNatives {
  public static void main(String[] arguments) throws Throwable {
    for (Method method : nativesOf(Natives.class, PluginNative.class)) {
      try {
        method.invoke(null, Stream.of(method.getParameterTypes()).map(AllNatives::zeroOf).toArray());
      } catch (InvocationTargetException e) {
        if (e.getCause().getClass() != RuntimeException.class) {
          throw e.getCause();
        }
      }
    }
    for (Method method : nativesOf(Callback.class)) {
      System.out.println(method.getName());
    }
  }

  private static List<Method> nativesOf(Class<?>... types) {
    return Stream.of(types)
        .flatMap(type -> Stream.of(type.getDeclaredMethods()))
        .filter(method -> Modifier.isNative(method.getModifiers()))
        .toList();
  }

  private static Object zeroOf(Class<?> type) {
    return Array.get(Array.newInstance(type, 1), 0);
  }
}
