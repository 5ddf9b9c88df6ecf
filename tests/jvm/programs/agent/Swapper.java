package agent;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

/**
 * What a hostile user of a shared directory does: puts a file of its own under a name, again and again, so that it
 * lands between the moment another process checks the name and the moment it opens it.
 */
public final class Swapper {
  public static void main(String[] args) throws IOException {
    Path planted = Path.of(args[0]);
    Path target = Path.of(args[1]);
    Path link = target.resolveSibling(target.getFileName() + ".swap");
    swap(planted, link, target);
    System.out.println("ready");
    while (true) {
      swap(planted, link, target);
    }
  }

  private static void swap(Path planted, Path link, Path target) throws IOException {
    Files.createLink(link, planted);
    Files.move(link, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
  }
}
