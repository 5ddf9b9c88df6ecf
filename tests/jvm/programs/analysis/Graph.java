package analysis;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.IntBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.Arrays;
import java.util.BitSet;
import java.util.Random;
import java.util.function.BiPredicate;

/**
 * The objects 1 to n with their reference slots (0 is an empty slot), and the plain answers to questions about them.
 */
public record Graph(int[][] slots, int[] roots) {
  /** Reads the layout of a dominator input file; a test may use it to hand over any graph. */
  public static Graph read(Path file) throws IOException {
    IntBuffer ints = ByteBuffer.wrap(Files.readAllBytes(file)).order(ByteOrder.LITTLE_ENDIAN).asIntBuffer();
    int[][] slots = new int[ints.get()][0];
    for (int object = 1; object < slots.length; object++) slots[object] = readList(ints);
    return new Graph(slots, readList(ints));
  }

  private static int[] readList(IntBuffer ints) {
    int[] list = new int[ints.get()];
    ints.get(list);
    return list;
  }

  /** With cycles, garbage, empty slots, self and repeated references, a wide object, and roots that repeat. */
  static Graph random(Random random) {
    int n = 1 + random.nextInt(random.nextBoolean() ? 12 : 200);
    int reach = 1 + random.nextInt(random.nextBoolean() ? 4 : n); // short references make deep dominator trees
    int[][] slots = new int[n + 1][0];
    for (int object = 1; object <= n; object++) {
      slots[object] = new int[random.nextInt(5)];
      for (int i = 0; i < slots[object].length; i++) {
        int target = object + random.nextInt(3 * reach + 1) - reach;
        slots[object][i] = target >= 1 && target <= n ? target : 0;
      }
    }
    if (random.nextInt(4) == 0)
      slots[1 + random.nextInt(n)] = random.ints(300, 0, n + 1).toArray();
    int[] roots = random.ints(1 + random.nextInt(4), 1, n + 1).toArray();
    roots[0] = 1;
    return new Graph(slots, roots);
  }

  public int objectCount() {
    return slots.length - 1;
  }

  /** Each object's distance from the roots along the (object, slot) pairs that are followed, or -1. */
  int[] depths(BitSet barriers, BiPredicate<Integer, Integer> follows) {
    int[] depths = new int[slots.length];
    Arrays.fill(depths, -1);
    ArrayDeque<Integer> queue = new ArrayDeque<>();
    for (int root : roots) {
      if (barriers.get(root))
        continue;
      depths[root] = 0;
      queue.add(root);
    }
    while (!queue.isEmpty()) {
      int object = queue.remove();
      for (int slot = 0; slot < slots[object].length; slot++) {
        int target = slots[object][slot];
        if (target == 0 || depths[target] >= 0 || barriers.get(target) || !follows.test(object, slot))
          continue;
        depths[target] = depths[object] + 1;
        queue.add(target);
      }
    }
    return depths;
  }

  BitSet reachable(BitSet barriers, BiPredicate<Integer, Integer> follows) {
    int[] depths = depths(barriers, follows);
    BitSet reached = new BitSet();
    for (int object = 1; object < slots.length; object++) reached.set(object, depths[object] >= 0);
    return reached;
  }

  BitSet reachable(BitSet barriers) {
    return reachable(barriers, (object, slot) -> true);
  }

  /** Removes each object to see what is lost. Of those that lose an object, the one that loses least is the nearest. */
  int[] dominators() {
    BitSet live = reachable(new BitSet());
    int[] dominators = new int[slots.length];
    int[] lossCounts = new int[slots.length];
    lossCounts[0] = Integer.MAX_VALUE;
    live.stream().forEach(removed -> {
      BitSet lost = (BitSet) live.clone();
      lost.andNot(reachable(Bits.of(removed)));
      lost.clear(removed);
      lossCounts[removed] = lost.cardinality();
      lost.stream().filter(o -> lossCounts[removed] < lossCounts[dominators[o]]).forEach(o -> dominators[o] = removed);
    });
    return dominators;
  }

  /** The object and all that it dominates. */
  static BitSet subtree(int[] dominators, int top) {
    BitSet members = new BitSet();
    for (int object = 1; object < dominators.length; object++) {
      int above = object;
      while (above != 0 && above != top) above = dominators[above];
      members.set(object, above == top);
    }
    return members;
  }
}
