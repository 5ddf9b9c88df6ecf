package classfile;

import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.objectweb.asm.ClassReader;
import org.objectweb.asm.ClassWriter;

/** The yardstick: ASM decodes and encodes again the classes that classes.PackClasses has packed. */
public final class AsmRewrite {
  private static final int ROUNDS = 6;

  public static void main(String[] arguments) throws Exception {
    ByteBuffer packed = ByteBuffer.wrap(Files.readAllBytes(Path.of(arguments[0])));
    List<byte[]> classes = new ArrayList<>();
    while (packed.hasRemaining()) {
      byte[] bytes = new byte[packed.getInt()];
      packed.get(bytes);
      classes.add(bytes);
    }

    long best = Long.MAX_VALUE;
    long written = 0;
    for (int round = 0; round < ROUNDS; round++) {
      long start = System.nanoTime();
      for (byte[] bytes : classes) {
        // Given the reader, the writer would copy the methods instead of encoding them.
        ClassWriter writer = new ClassWriter(0);
        new ClassReader(bytes).accept(writer, 0);
        written += writer.toByteArray().length;
      }
      best = Math.min(best, System.nanoTime() - start);
    }
    System.out.println("written " + written);
    System.out.println("seconds " + best / 1e9);
  }
}
