package analysis;

import java.util.BitSet;

/** Between BitSet and the bit sets of the natives. */
public final class Bits {
  public static BitSet of(int... members) {
    BitSet set = new BitSet();
    for (int member : members) set.set(member);
    return set;
  }

  public static BitSet fromWords(int[] words) {
    BitSet set = new BitSet();
    for (int i = 0; i < 32 * words.length; i++) set.set(i, (words[i / 32] >>> (i % 32) & 1) != 0);
    return set;
  }

  public static int[] toWords(BitSet set, int objectCount) {
    int[] words = new int[objectCount / 32 + 1];
    set.stream().forEach(i -> words[i / 32] |= 1 << (i % 32));
    return words;
  }
}
