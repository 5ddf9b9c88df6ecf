package woven;

import weaving.Calls;

/**
 * Calls the Work of the program's own loader and that of a plug-in's loader, which has its own class of the name, 100
 * times each under {@link Paired}, whose receiver is of the program's class: prints how many returns the probe heard
 * of calls whose entry it heard, and how many of calls whose entry it did not.
 */
public final class Pairs {
  public static void main(String[] args) throws Exception {
    Calls.register(Paired.class);
    new Runs().call(new Work(), 100);
    new Runs().call(new Loaders.ParentLastLoader().newWork(), 100);
    System.out.println(
        "entries " + Paired.entries + ", returns paired " + Paired.paired + ", unpaired " + Paired.unpaired);
  }
}
