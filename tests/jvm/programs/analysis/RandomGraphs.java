package analysis;

import static analysis.Check.equal;

import com.quorvex.Natives;
import java.util.BitSet;
import java.util.Random;
import java.util.function.BiPredicate;

/** Compares every pass with brute force. */
public class RandomGraphs {
  private static final Random random = new Random(1);

  public static void main(String[] arguments) {
    for (int round = 0; round < 200; round++) {
      Graph graph = Graph.random(random);
      int[] dominators = graph.dominators();
      try (Storage storage = new Storage(graph); Storage second = new Storage(graph)) {
        equal(graph.depths(new BitSet(), (object, slot) -> true), storage.computeDepths());
        equal(dominators, storage.computeDominators("snca"));
        equal(dominators, second.computeDominators("low_mem"));
        graph.reachable(new BitSet()).stream().forEach(o -> equal(Graph.subtree(dominators, o), storage.retainedBy(o)));
        checkBarriers(graph, storage);
        checkSkipRules(graph, storage);
      }
    }
  }

  private static int anyObject(Graph graph) {
    return 1 + random.nextInt(graph.objectCount());
  }

  private static BitSet union(BitSet a, BitSet b) {
    BitSet both = (BitSet) a.clone();
    both.or(b);
    return both;
  }

  private static void checkBarriers(Graph graph, Storage storage) {
    BitSet barriers = Bits.of(anyObject(graph));
    int[] visited = storage.words(barriers);
    Natives.f(storage.handle, graph.roots(), visited);
    equal(union(barriers, graph.reachable(barriers)), Bits.fromWords(visited));

    int[] listed = {anyObject(graph), anyObject(graph), anyObject(graph), anyObject(graph)};
    BitSet objects = Bits.of(listed[1], listed[2]);
    BitSet retained = union(barriers, graph.reachable(union(barriers, objects)));
    retained.flip(0, 32 * visited.length);
    retained.or(objects);

    int[] fromBits = storage.words(barriers), fromList = storage.words(barriers);
    Natives.f0m(storage.handle, storage.words(objects), graph.roots(), fromBits);
    Natives.f0o(storage.handle, listed, 1, 3, graph.roots(), fromList);
    equal(retained, Bits.fromWords(fromBits));
    equal(retained, Bits.fromWords(fromList));
  }

  private static void checkSkipRules(Graph graph, Storage storage) {
    int[] pairs = {0, 1, anyObject(graph), 2, anyObject(graph), 0};
    int skipObject = anyObject(graph), skipSlot = random.nextInt(3);
    BiPredicate<Integer, Integer> follows = (object, slot) -> {
      for (int i = 0; i < pairs.length; i += 2) {
        if (pairs[i] == graph.slots()[object][0] && pairs[i + 1] == slot)
          return false;
      }
      return object != skipObject || slot != skipSlot;
    };
    BitSet barriers = Bits.of(anyObject(graph));
    int[] visited = storage.words(barriers);
    Natives.fStrong(storage.handle, storage.words(Bits.of(graph.roots())), visited, pairs, skipObject, skipSlot);
    equal(union(barriers, graph.reachable(barriers, follows)), Bits.fromWords(visited));
  }
}
