package snapshots;

/** Fills an array with as many one-element arrays as its argument says, so that the heap grows while it runs. */
public final class Fill {
  public static void main(String[] args) {
    int[][] kept = new int[Integer.parseInt(args[0])][];
    for (int i = 0; i < kept.length; i++) kept[i] = new int[] {i};
    System.out.println("kept " + kept.length);
  }
}
