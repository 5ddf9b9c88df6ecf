package instrumented;

/** Each way in which javac creates something. The test knows the line numbers. */
public class Creations {
  static class Leaf {}

  static class Node {
    Node(Object child) {}
  }

  static final class Branch extends Node {
    Branch() {
      super(new Leaf());
    }
  }

  static final class Failing {
    Failing() {
      throw new IllegalStateException();
    }
  }

  static volatile Object ourSink;

  public static int run(int number) {
    for (int i = 0; i < 25; i++) ourSink = new Leaf();
    ourSink = new Node(number == 0 ? new Leaf() : new Branch());
    ourSink = new Object[] {new boolean[1], new char[1], new float[1], new double[1]};
    ourSink = new Cloneable[] {new byte[1], new short[1], new int[1], new long[1]};
    ourSink = new Leaf[2][];
    ourSink = new Node[2][3];
    try {
      ourSink = new Failing();
    } catch (IllegalStateException e) {
      return number;
    }
    return -1;
  }
}
