package analysis;

import static analysis.Check.equal;

import com.quorvex.Natives;
import java.util.BitSet;
import java.util.function.IntUnaryOperator;
import java.util.stream.IntStream;

/** A graph loaded into a native storage. Dominator files go to the working directory. */
public final class Storage implements AutoCloseable {
  private static final int BATCH_SIZE = 1000;

  public final long handle;
  private final Graph graph;
  private final int[] from = new int[BATCH_SIZE], to = new int[BATCH_SIZE], index = new int[BATCH_SIZE];
  private int pending;

  public Storage(Graph graph) {
    this.graph = graph;
    handle = Natives.createStorage(graph.objectCount());
    for (int object = 1; object <= graph.objectCount(); object++) {
      int[] slots = graph.slots()[object];
      send(0, object, slots.length);
      for (int slot = 0; slot < slots.length; slot++) send(object, slots[slot], slot);
    }
    flush();
  }

  private void send(int source, int target, int slot) {
    from[pending] = source;
    to[pending] = target;
    index[pending] = slot;
    if (++pending == BATCH_SIZE)
      flush();
  }

  private void flush() {
    Natives.setRefs(handle, from, to, index, pending);
    pending = 0;
  }

  public int[] words(BitSet set) {
    return Bits.toWords(set, graph.objectCount());
  }

  public BitSet reachable() {
    int[] visited = words(new BitSet());
    Natives.f(handle, graph.roots(), visited);
    return Bits.fromWords(visited);
  }

  /** Without the garbage, which the natives count into every retained set. */
  public BitSet retainedBy(int... objects) {
    int[] result = words(new BitSet());
    Natives.f0o(handle, objects, 0, objects.length, graph.roots(), result);
    BitSet retained = Bits.fromWords(result);
    retained.and(reachable());
    return retained;
  }

  /** By object number, like the next two. */
  public int[] computeDepths() {
    Natives.calculateDepthToGcRoot(handle, graph.roots());
    return ofEachObject(object -> Natives.getDepthToGcRootImpl(handle, object));
  }

  public int[] computeDominators(String algorithm) {
    Runnable driver = () -> equal(0, Natives.dc("graph", "graph.idom", algorithm, "."));
    Natives.computeDominatorsImpl("graph", "graph.idom", null, driver, handle, graph.roots(), words(reachable()));
    return dominators();
  }

  public int[] dominators() {
    return ofEachObject(object -> Natives.getDominatorImpl(handle, object));
  }

  private int[] ofEachObject(IntUnaryOperator value) {
    return IntStream.rangeClosed(0, graph.objectCount()).map(value).toArray();
  }

  @Override
  public void close() {
    Natives.deleteStorage(handle);
  }
}
