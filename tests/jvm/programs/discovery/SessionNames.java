package discovery;

import com.quorvex.Natives;

/** Prints the session name of each process given, a line each, as the analysing side learns it. */
public final class SessionNames {
  public static void main(String[] pids) {
    for (String pid : pids) {
      System.out.println(Natives.getSessionNameByCommandLine(Integer.parseInt(pid)));
    }
  }
}
