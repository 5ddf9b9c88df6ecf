package woven;

import java.util.function.IntFunction;
import weaving.Calls;

/**
 * Calls {@link Maker}'s methods, of the program's loader or of a plug-in's, which defines its own Maker and Thing,
 * and prints each outcome. The first argument is "program" or "plugin"; with "probe" second, {@link Replacing} is
 * registered first, whose Things are the program's.
 */
public final class Replaced {
  static final class PluginLoader extends Loaders.ParentLastLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    boolean isOwn(String name) {
      return name.equals(Maker.class.getName()) || name.equals(Thing.class.getName());
    }
  }

  @SuppressWarnings("unchecked")
  public static void main(String[] args) throws Exception {
    if (args.length > 1 && args[1].equals("probe"))
      Calls.register(Replacing.class);
    Class<?> type = args[0].equals("plugin") ? new PluginLoader().loadClass(Maker.class.getName()) : Maker.class;
    IntFunction<Object> maker = (IntFunction<Object>) type.getConstructor().newInstance();
    for (int which = 0; which < 2; which++) {
      try {
        System.out.println("answered " + maker.apply(which));
      } catch (RuntimeException e) {
        System.out.println("thrown " + e);
      }
    }
  }
}
