package analysis;

import static analysis.Check.ints;

import java.util.Arrays;
import java.util.concurrent.FutureTask;
import java.util.function.IntUnaryOperator;
import java.util.stream.IntStream;

/** Shapes that would overflow the stack of a recursive walk, or take hours in a quadratic one. */
public class LargeGraphs {
  public static void main(String[] arguments) throws Exception {
    FutureTask<Void> task = new FutureTask<>(switch (arguments[0]) {
      case "chain" -> LargeGraphs::chain;
      case "fan" -> LargeGraphs::fanIn;
      default -> LargeGraphs::listAndArray;
    }, null);
    new Thread(null, task, "small stack", 200_000).start();
    task.get();
  }

  // The last object refers back to the second, so that path compression meets the whole chain too.
  private static void chain() {
    int n = 3_000_000;
    int[][] slots = new int[n + 1][];
    Arrays.setAll(slots, object -> ints(object < n ? object + 1 : 2));
        check(slots, object -> object - 1, object -> object - 1);
  }

  private static void fanIn() {
      int sink = 1_000_002;
      int[][] slots = new int[sink + 1][];
      Arrays.fill(slots, ints(sink));
      slots[1] = IntStream.range(2, sink).toArray();
      check(slots, object -> object == 1 ? 0 : 1, object -> object == 1 ? 0 : object == sink ? 2 : 1);
  }

  // The root 1 holds the array 2 and a list of the odd objects; both hold the even ones.
  private static void listAndArray() {
      int n = 2_000_000;
      int[][] slots = new int[n + 1][];
      Arrays.setAll(slots, object -> object % 2 == 0 ? ints() : ints(object + 2 < n ? object + 2 : 0, object + 1));
      slots[2] = IntStream.rangeClosed(2, n / 2).map(i -> 2 * i).toArray();
      check(slots,
          object
          -> object % 2 == 0 ? 1 : Math.max(object - 2, 0),
          object -> object % 2 == 0 && object > 2 ? 2 : object / 2);
  }

  private static void check(int[][] slots, IntUnaryOperator dominator, IntUnaryOperator depth) {
      Graph graph = new Graph(slots, ints(1));
      for (String algorithm : new String[] {"snca", "low_mem"}) {
        try (Storage storage = new Storage(graph)) {
          equalForEachObject(dominator, storage.computeDominators(algorithm));
          if (algorithm.equals("snca"))
            equalForEachObject(depth, storage.computeDepths());
        }
      }
  }

  private static void equalForEachObject(IntUnaryOperator expected, int[] actual) {
      for (int object = 1; object < actual.length; object++) {
        if (actual[object] != expected.applyAsInt(object))
          throw new AssertionError(object + ": " + actual[object]);
      }
  }
  }
