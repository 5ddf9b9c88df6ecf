package classes;

import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * Loads and links, but does not initialise, every class of the given {@link ClassSource}s. Prints a line for each:
 * its internal name, then "ok" or the class of the error, with the message behind a tab. A program that has to prepare
 * something first, such as a probe, calls {@link #main} afterwards.
 */
public final class LinkClasses {
  public static void main(String... sources) throws Exception {
    List<URL> path = new ArrayList<>();
    for (String source : sources) {
      if (!ClassSource.isModule(source))
        path.add(Path.of(source).toUri().toURL());
    }
    ClassLoader loader = new URLClassLoader(path.toArray(new URL[0]));

    StringBuilder report = new StringBuilder();
    for (String source : sources) {
      for (String name : new ClassSource(source).names()) {
        if (name.equals("module-info"))
          continue;
        report.append("linked ").append(name).append(' ').append(link(name, loader)).append('\n');
      }
    }
    System.out.print(report);
  }

  private static String link(String name, ClassLoader loader) {
    try {
      // HotSpot links a class, and so verifies it, before it lists any members.
      Class.forName(name.replace('/', '.'), false, loader).getConstructors();
      return "ok";
    } catch (ClassNotFoundException | LinkageError | SecurityException error) {
      return error.getClass().getName() + '\t' + String.valueOf(error.getMessage()).replace('\n', '\t');
    }
  }
}
