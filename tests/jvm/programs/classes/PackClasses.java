package classes;

import java.io.BufferedOutputStream;
import java.io.DataOutputStream;
import java.io.FileOutputStream;
import java.lang.module.ModuleFinder;
import java.util.List;

/**
 * usage: PackClasses file [source ...]
 *
 * <p>Copies the class files of the given {@link ClassSource}s, or else of the whole runtime image, into one file, each
 * behind its length as four bytes.
 */
public final class PackClasses {
  public static void main(String[] arguments) throws Exception {
    List<String> sources = List.of(arguments).subList(1, arguments.length);
    if (sources.isEmpty()) {
      sources = ModuleFinder.ofSystem().findAll().stream().map(module -> module.descriptor().name()).sorted().toList();
    }
    try (var out = new DataOutputStream(new BufferedOutputStream(new FileOutputStream(arguments[0]), 1 << 16))) {
      for (String source : sources) {
        ClassSource classes = new ClassSource(source);
        for (String name : classes.names()) {
          byte[] bytes = classes.read(name);
          out.writeInt(bytes.length);
          out.write(bytes);
        }
      }
    }
  }
}
