package analysis;

import static analysis.Check.*;

import com.quorvex.Natives;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

/** The exchange of dominator files. Temporary files go to java.io.tmpdir. */
public class DominatorFiles {
  private static final String TMP = System.getProperty("java.io.tmpdir");
  private static final Runnable IDLE = () -> {};

  public static void main(String[] arguments) throws Exception {
    switch (arguments[0]) {
      case "codes" -> failureCodes();
      case "concurrent" -> concurrentRuns();
      default -> exchange();
    }
  }

  private static byte[] bytes(int... values) {
    ByteBuffer buffer = ByteBuffer.allocate(4 * values.length).order(ByteOrder.LITTLE_ENDIAN);
    buffer.asIntBuffer().put(values);
    return buffer.array();
  }

  private static int dc(String algorithm, byte[] input) throws IOException {
    Files.write(Path.of("in"), input);
    return Natives.dc("in", "out", algorithm, TMP);
  }

  private static void failureCodes() throws IOException {
    byte[] valid = bytes(3, 1, 2, 0, 1, 1);
    for (String algorithm : List.of("snca", "low_mem")) {
          equal(4, dc(algorithm, bytes(3, -1)));
          equal(5, dc(algorithm, bytes(3, 1, 3)));
          equal(5, dc(algorithm, bytes(3, 1, 0)));
          equal(6, dc(algorithm, bytes(3, 1, 2, 0, 1, 0)));
          equal(6, dc(algorithm, Arrays.copyOf(valid, valid.length - 1)));
          equal(7, dc(algorithm + " ", valid));
          equal(100, dc(algorithm, bytes(0x10000000)));
          equal(101, dc(algorithm, bytes(0, 1, 1)));
          equal(101, dc(algorithm, bytes(-1, 1, 1)));
          equal(101, dc(algorithm, bytes(1, 0))); // no root
          equal(101, dc(algorithm, bytes(3, 0, 0, 1, 1))); // node 2 is garbage
          for (int length = 0; length < valid.length; length++)
            equal(true, dc(algorithm, Arrays.copyOf(valid, length)) != 0);

          equal(0, dc(algorithm, valid));
          equal(2, Natives.dc(null, "out", algorithm, TMP));
          equal(3, Natives.dc("in", "missing/out", algorithm, TMP));
          equal(8, Natives.dc("in", "/dev/full", algorithm, TMP));
          equal(bytes(0, 1), Files.readAllBytes(Path.of("out")));
        }
        equal(101, Natives.dc("in", "out", "low_mem", "missing"));
    }

    // Each thread has a graph of its own: a chain that starts at the thread's number and wraps round.
    private static void concurrentRuns() throws Exception {
      int threads = 8, n = 2000;
      CyclicBarrier together = new CyclicBarrier(threads);
      List<Callable<Void>> runs = new ArrayList<>();
      for (int number = 1; number <= threads; number++) {
        int root = number;
        int[] input = new int[2 * n + 3], expected = new int[n];
        Arrays.setAll(input, i -> i == 0 ? n + 1 : i % 2 == 1 ? 1 : i > 2 * n ? root : i / 2 % n + 1);
        Arrays.setAll(expected, i -> i + 1 == root ? 0 : i == 0 ? n : i);
        Files.write(Path.of("in" + root), bytes(input));
        runs.add(() -> {
          together.await();
          for (int round = 0; round < 20; round++) {
            equal(0, Natives.dc("in" + root, "out" + root, "low_mem", TMP));
            equal(bytes(expected), Files.readAllBytes(Path.of("out" + root)));
          }
          return null;
        });
      }
      ExecutorService pool = Executors.newFixedThreadPool(threads);
      List<Future<Void>> results = pool.invokeAll(runs);
      pool.shutdown();
      for (Future<Void> result : results) result.get();
    }

    // Object 2 is garbage, so 3 and 4 are the nodes 2 and 3 of the files.
    private static final Graph GRAPH = new Graph(new int[][] {{}, {3, 0, 3}, {4}, {4, 1, 3, 4}, {}}, ints(1));

    private static int[] compute(String input, String output, String existing, Object runnable) {
      try (Storage storage = new Storage(GRAPH)) {
        int[] included = storage.words(storage.reachable());
        Natives.computeDominatorsImpl(input, output, existing, runnable, storage.handle, GRAPH.roots(), included);
        return storage.dominators();
      }
    }

    private static void exchange() throws IOException {
      int[] expected = {0, 0, 0, 1, 3};
      Object driver = new Object() {
        private void run() {
          equal(0, Natives.dc("in", "out", "snca", TMP));
        }
      };
      equal(expected, compute("in", "out", "missing", driver));
      Graph written = Graph.read(Path.of("in"));
      equal(new int[][] {{}, {2}, {3, 2}, {}}, written.slots());
      equal(ints(1), written.roots());

      equal(expected, compute("missing/in", "missing/out", "out", IDLE));
      for (byte[] unusable : List.of(bytes(), bytes(3, 3), bytes(3, 3, 4), bytes(3, -1, 3))) {
        Files.write(Path.of("old"), unusable);
        equal(expected, compute("in", "out", "old", driver));
      }

      fails("dc: input file creation failed", () -> compute("missing/in", "out", "", driver));
      fails("dc: input file creation failed", () -> compute("/dev/full", "out", "", driver));
      fails("dc: run() not found", () -> compute("in", "out", "", "no runnable"));
      fails("dc: read error", () -> compute("in", "missing", "", IDLE));
      fails(
          "its own", () -> compute("in", "out", "", (Runnable) () -> { throw new IllegalStateException("its own"); }));
      try (Storage storage = new Storage(GRAPH)) {
        int[] withoutTarget = storage.words(Bits.of(1, 3));
        refused(() -> Natives.computeDominatorsImpl("in", "out", "", IDLE, storage.handle, ints(1), withoutTarget));
      }
    }
  }
