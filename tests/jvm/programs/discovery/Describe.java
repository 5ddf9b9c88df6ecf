package discovery;

import static analysis.Check.equal;
import static analysis.Check.fails;
import static analysis.Check.ints;

import com.quorvex.Natives;
import java.nio.file.Files;
import java.nio.file.Path;

/** Without an agent: checks what is said of this process and of none, then prints path and type of the given ones. */
public final class Describe {
  private static final int DEAD = Integer.MAX_VALUE;

  public static void main(String[] pids) throws Exception {
    ownProcess();
    noProcess();
    machine();
    tools();
    for (String text : pids) {
      int pid = Integer.parseInt(text);
      System.out.println(Path.of(Natives.getProcessPathByPid(pid)).getFileName() + " " + Natives.getProcessType(pid));
    }
  }

  private static void ownProcess() throws Exception {
    int pid = (int) ProcessHandle.current().pid();
    equal(pid, Natives.getPid());
    equal(true, Natives.isLivePid(pid));
    equal(Files.readString(Path.of("/proc/self/cmdline")).replace('\0', '\n'), Natives.getCommandLineByPid(pid) + "\n");
    equal("Describe", Natives.getSessionNameByCommandLine(pid));
    equal(Path.of("/proc/self/exe").toRealPath().toString(), Natives.getProcessPathByPid(pid));
    equal(Integer.getInteger("sun.arch.data.model"), Natives.getProcessType(pid));
    equal(System.getProperty("user.name"), Natives.getProcessOwner(pid));
    equal(true, Natives.getOtherProcessCpuTimeNs(pid) >= 0);
  }

  private static void noProcess() {
    equal(false, Natives.isLivePid(DEAD));
    equal("", Natives.getCommandLineByPid(DEAD));
    equal("unknown", Natives.getSessionNameByCommandLine(DEAD));
    equal("", Natives.getProcessPathByPid(DEAD));
    equal(-1, Natives.getProcessType(DEAD));
    equal(null, Natives.getProcessOwner(DEAD));
    equal(-1L, Natives.getOtherProcessCpuTimeNs(DEAD));
  }

  private static void machine() throws Exception {
    equal("linux-x86-" + System.getProperty("sun.arch.data.model"), Natives.getPlatform());
    equal(Files.readAllLines(Path.of("/proc/sys/kernel/hostname")).get(0), Natives.getHostName());
    equal(true, Natives.is64BitMachine());
    equal(true, Natives.getSystemPhysicalMemorySize() > 1 << 28);
    equal("/tmp/", Natives.getDefaultTaDir());
    equal(ints(), Natives.getSpecialJavaPids());
  }

  private static void tools() throws Exception {
    equal("", Natives.validateStartupOptions("sampling,port=10001-10002"));
    equal("'port' value is invalid", Natives.validateStartupOptions("port=0"));
    fails("parameter is null", () -> Natives.validateStartupOptions(null));
    equal(null, Natives.validateMethodPattern("a.B:c(*)"));
    equal(false, Natives.validateMethodPattern("a.B:c(").isEmpty());
    equal(true, Natives.matches("a*c", "abbc"));
    equal(false, Natives.matches("abbc", "a*c"));
    fails("must run with the profiler agent", () -> Natives.retransformClass("A", new byte[0]));

    Natives.messageToLogFile("from a tool");
    equal(true, Files.readString(Path.of(Natives.getLogFilePath())).contains("from a tool"));
  }
}
