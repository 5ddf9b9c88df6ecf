package analysis;

import static analysis.Check.equal;

import java.io.IOException;
import java.nio.file.Path;
import java.util.BitSet;

/** Prints what an object of a graph file retains, one number a line, once all passes agree on it. */
public class Retained {
  public static void main(String[] arguments) throws IOException {
    Graph graph = Graph.read(Path.of(arguments[0]));
    int object = Integer.parseInt(arguments[1]);
    try (Storage storage = new Storage(graph); Storage second = new Storage(graph)) {
      BitSet retained = storage.retainedBy(object);
      int[] dominators = storage.computeDominators("snca");
      equal(dominators, second.computeDominators("low_mem"));
      equal(retained, Graph.subtree(dominators, object));
      equal(graph.depths(new BitSet(), (source, slot) -> true), storage.computeDepths());
      retained.stream().forEach(System.out::println);
    }
  }
}
