package stress;

import static stress.Support.*;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;

/**
 * Arguments: a count and milliseconds. Keeps replacing that many small objects for that long after the agent's first
 * snapshot file appears, then leaves main while a daemon thread allocates, so that the JVM exits amid collections of
 * objects that heap dumps have seen.
 */
public final class Replacing {
  private static final class Box {
    final long value;

    Box(long value) {
      this.value = value;
    }
  }

  public static void main(String[] args) throws Exception {
    Path snapshots = Path.of(System.getProperty("user.home"), ".mirevantor", "snapshots");
    int count = Integer.parseInt(args[0]);
    Object[] boxes = new Object[count];
    long round = 0;
    while (!hasFiles(snapshots)) {
      replaceAll(boxes, round++);
    }
    for (long endNs = System.nanoTime() + Long.parseLong(args[1]) * 1_000_000; System.nanoTime() < endNs;) {
      replaceAll(boxes, round++);
    }
    ourSink = boxes;
    start("allocating", () -> {
      Object[] own = new Object[count];
      for (long value = 0;; value++) {
        replaceAll(own, value);
      }
    });
    Thread.sleep(20);
    ourSink = null;
    System.out.println("leaving main");
  }

  private static boolean hasFiles(Path directory) throws IOException {
    if (!Files.isDirectory(directory)) {
      return false;
    }
    try (Stream<Path> files = Files.list(directory)) {
      return files.findAny().isPresent();
    }
  }

  private static void replaceAll(Object[] boxes, long value) {
    for (int i = 0; i < boxes.length; i++) {
      boxes[i] = new Box(value + i);
    }
  }
}
