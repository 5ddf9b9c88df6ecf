package discovery;

import com.quorvex.Natives;

/** Prints a line for each running agent. */
public final class Lister {
  public static void main(String[] arguments) {
    int[] triples = Natives.fillMarked(1);
    for (int i = 0; i < triples.length; i += 3) {
      int pid = triples[i];
      String[] commandLine = Natives.getCommandLineByPid(pid).split("\n");
      System.out.printf("pid=%d port=%d flags=%#x session=%s owner=%s main=%s type=%d%n", pid, triples[i + 1],
          triples[i + 2], Natives.getSessionNameFromMarker(pid), Natives.getProcessOwner(pid),
          commandLine[commandLine.length - 1], Natives.getProcessType(pid));
    }
  }
}
