package recording;

import static recording.Support.*;

import java.util.Map;
import java.util.Random;
import java.util.TreeMap;

/**
 * Allocates, or throws and catches, from stacks that share their outer calls and part at many depths, and prints each
 * stack as the JVM gives it to the program. A stack is written "method:line method:line ...", outermost first, from
 * the call of start; a line of the output is "count stack", or for exceptions "count class|thrown|caught".
 */
public final class PartingStacks {
  static final class Item {}

  static final class First extends RuntimeException {}

  static final class Second extends RuntimeException {}

  static final class Third extends RuntimeException {}

  private static final Map<String, Integer> ourCounts = new TreeMap<>();

  public static void main(String[] args) {
    runOn("parting", () -> {
      Random random = new Random(7);
      for (int i = 0; i < 1000; i++) {
        start(random, args[0].equals("allocations"));
      }
    });
    capture(args[0]);
    ourCounts.forEach((key, count) -> System.out.println(count + " " + key));
  }

  private static void start(Random random, boolean allocates) {
    if (allocates) {
      allocate(random, random.nextInt(30));
      return;
    }
    try {
      descend(random, random.nextInt(20));
    } catch (RuntimeException e) {
      caught(e, new Throwable());
    }
  }

  private static void allocate(Random random, int depth) {
    if (depth == 0) {
      ourSink = noted(new Item(), new Throwable());
      return;
    }
    if (random.nextBoolean()) {
      allocate(random, depth - 1);
    } else {
      allocateAside(random, depth - 1);
    }
    if (random.nextInt(4) == 0) {
      ourSink = noted(new Item(), new Throwable());
    }
  }

  private static void allocateAside(Random random, int depth) {
    allocate(random, depth);
    if (random.nextInt(3) == 0) {
      ourSink = noted(new Item(), new Throwable());
    }
  }

  // Each class of exception is caught by the nearest frame of its own catching method that calls on in its try block,
  // or else by start. Such a method may occur more than once on the stack, and not always in the catching frame.
  private static void descend(Random random, int depth) {
    try {
      if (depth == 0) {
        switch (random.nextInt(4)) {
          case 0:
            throw new First();
          case 1:
            throw new Second();
          case 2:
            throw new Third();
          default:
            return;
        }
      }
      switch (random.nextInt(3)) {
        case 0:
          catchFirst(random, depth - 1);
          break;
        case 1:
          catchSecond(random, depth - 1);
          break;
        default:
          descend(random, depth - 1);
      }
    } catch (Third e) {
      caught(e, new Throwable());
    }
  }

  private static void catchFirst(Random random, int depth) {
    if (random.nextBoolean()) {
      descend(random, depth);
      return;
    }
    try {
      descend(random, depth);
    } catch (First e) {
      caught(e, new Throwable());
    }
  }

  private static void catchSecond(Random random, int depth) {
    if (random.nextBoolean()) {
      descend(random, depth);
      return;
    }
    try {
      descend(random, depth);
    } catch (Second e) {
      caught(e, new Throwable());
    }
  }

  private static Object noted(Object allocated, Throwable here) {
    count(stackOf(here, 0));
    return allocated;
  }

  // A handler begins on the line of its catch clause, the one above.
  private static void caught(RuntimeException exception, Throwable here) {
    count(exception.getClass().getName() + "|" + stackOf(exception, 0) + "|" + stackOf(here, -1));
  }

  private static String stackOf(Throwable throwable, int topLineShift) {
    StackTraceElement[] calls = throwable.getStackTrace();
    int outermost = calls.length - 1;
    while (!calls[outermost].getMethodName().equals("start")) {
      outermost--;
    }
    StringBuilder stack = new StringBuilder();
    for (int i = outermost; i >= 0; i--) {
      if (i < outermost) {
        stack.append(' ');
      }
      stack.append(calls[i].getClassName())
          .append('.')
          .append(calls[i].getMethodName())
          .append(':')
          .append(calls[i].getLineNumber() + (i == 0 ? topLineShift : 0));
    }
    return stack.toString();
  }

  private static void count(String key) {
    ourCounts.merge(key, 1, Integer::sum);
  }
}
