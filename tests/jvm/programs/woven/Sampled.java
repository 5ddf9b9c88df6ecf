package woven;

import weaving.Calls;

/** Calls {@link Work} of its own loader 1000 times with the probe {@link Burning}, which the profiler samples. */
public final class Sampled {
  public static void main(String[] args) {
    Calls.register(Burning.class);
    Work work = new Work();
    int sum = 0;
    for (int i = 0; i < 1000; i++) sum += work.applyAsInt(i);
    System.out.println("sum " + sum);
  }
}
