import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Random;

/** Counts distinct words in two ways, one of them needlessly slow. scripts/profile shows which. */
public final class WordCount {
  public static void main(String[] args) {
    List<String> words = inventWords(40_000);
    System.out.println("With a set:  " + countWithSet(words) + " distinct words");
    System.out.println("With a list: " + countWithList(words) + " distinct words");
  }

  private static List<String> inventWords(int count) {
    Random random = new Random(1);
    List<String> words = new ArrayList<>();
    while (words.size() < count) {
      words.add(Integer.toString(random.nextInt(count), Character.MAX_RADIX));
    }
    return words;
  }

  private static int countWithSet(List<String> words) {
    return new HashSet<>(words).size();
  }

  private static int countWithList(List<String> words) {
    List<String> seen = new ArrayList<>();
    for (String word : words) {
      if (!seen.contains(word)) {
        seen.add(word);
      }
    }
    return seen.size();
  }
}
