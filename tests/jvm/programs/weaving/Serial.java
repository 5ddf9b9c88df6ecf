package weaving;

import com.quorvex.probes.MethodPattern;
import java.io.ObjectStreamClass;
import java.io.Serializable;
import java.lang.reflect.Member;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import java.util.TreeSet;
import java.util.stream.Stream;

/**
 * Prints the default serialVersionUID and the members of a Serializable class without an initializer, defined in a
 * new loader before anything of it runs, as a class-path scanner loads it. With "probe", a probe of its methods is
 * registered first, and the program calls into the class until the probe hears it.
 */
public final class Serial {
  private static final String RECORD = "weaving.Serial$Record";
  private static final long LIMIT_NS = 20_000_000_000L;

  public static class Record implements Serializable {
    private int value = 42;

    public int value() {
      return value;
    }
  }

  @MethodPattern("weaving.Serial$Record:value()")
  public static final class Probe {
    static volatile boolean heard;

    public static void onEnter() {
      heard = true;
    }
  }

  static String describe(Class<?> type) {
    List<Member> members = new ArrayList<>();
    Stream.of(type.getDeclaredFields()).forEach(members::add);
    Stream.of(type.getDeclaredMethods()).forEach(members::add);
    Stream.of(type.getDeclaredConstructors()).forEach(members::add);
    TreeSet<String> texts = new TreeSet<>();
    for (Member member : members) texts.add(Modifier.toString(member.getModifiers()) + " " + member.getName());
    return ObjectStreamClass.lookup(type).getSerialVersionUID() + " " + texts;
  }

  public static void main(String[] args) throws Exception {
    boolean probe = args.length > 0 && args[0].equals("probe");
    if (probe)
      Calls.register(Probe.class);
    Class<?> type = Class.forName(RECORD, false, new PrefixLoader(RECORD, false));
    System.out.println("defined: " + describe(type));
    Object record = type.getConstructor().newInstance();
    long start = System.nanoTime();
    int sum = 0;
    do {
      sum += (Integer) type.getMethod("value").invoke(record);
    } while (probe && !Probe.heard && System.nanoTime() - start < LIMIT_NS && sleep());
    Calls.awaitWoven(type);
    System.out.println("used: " + describe(type) + (probe ? " heard " + Probe.heard : ""));
  }

  static boolean sleep() throws InterruptedException {
    Thread.sleep(1);
    return true;
  }
}
