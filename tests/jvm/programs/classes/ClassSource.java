package classes;

import java.io.IOException;
import java.net.URI;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;

/** The class files of a module of the running JDK (given by name), or of a jar or directory (by absolute path). */
public final class ClassSource {
  private final Path root;

  public ClassSource(String source) throws IOException {
    if (isModule(source)) {
      root = FileSystems.getFileSystem(URI.create("jrt:/")).getPath("/modules", source);
    } else if (Files.isDirectory(Path.of(source))) {
      root = Path.of(source);
    } else {
      root = FileSystems.newFileSystem(Path.of(source)).getPath("/");
    }
  }

  public static boolean isModule(String source) {
    return !source.startsWith("/");
  }

  /** Internal names, sorted. */
  public List<String> names() throws IOException {
    try (Stream<Path> files = Files.walk(root)) {
      return files.map(file -> root.relativize(file).toString())
          .filter(name -> name.endsWith(".class") && !name.startsWith("META-INF/"))
          .map(name -> name.substring(0, name.length() - ".class".length()))
          .distinct()
          .sorted()
          .toList();
    }
  }

  public byte[] read(String name) throws IOException {
    return Files.readAllBytes(root.resolve(name + ".class"));
  }
}
