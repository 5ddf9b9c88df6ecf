package discovery;

import com.quorvex.Natives;
import java.util.ArrayList;
import java.util.List;

/**
 * Looks up the session names of the processes given, each on a thread of its own and all at once, and prints them, a
 * line each; then "done", and ends once its standard input has.
 */
public final class NamesAtOnce {
  public static void main(String[] pids) throws Exception {
    final List<Thread> threads = new ArrayList<>();
    for (String pid : pids) {
      final Thread thread =
          new Thread(() -> System.out.println(Natives.getSessionNameByCommandLine(Integer.parseInt(pid))));
      thread.start();
      threads.add(thread);
    }
    for (Thread thread : threads) thread.join();
    System.out.println("done");
    while (System.in.read() >= 0) {
    }
  }
}
