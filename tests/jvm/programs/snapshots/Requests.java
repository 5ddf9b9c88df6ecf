package snapshots;

import com.quorvex.runtime.Callback;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.lang.management.ManagementFactory;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.nio.channels.Channels;
import java.nio.channels.ServerSocketChannel;
import java.nio.channels.SocketChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.FutureTask;
import java.util.concurrent.locks.LockSupport;
import java.util.function.IntFunction;
import javax.management.ObjectName;

/** Carries out one request per line of standard input, and answers "#number result". */
public final class Requests {
  static final class Counted { long payload; }

  private static final List<Counted> ourCounted = new ArrayList<>();
  private static volatile long ourTicks;
  private static final long[] ourTicksInArray = {0};
  private static Thread ourTicker;

  public static void main(String[] arguments) throws IOException {
    ourTicker = startDaemon("ticker", () -> {
      while (true) {
        ourTicksInArray[0] = ++ourTicks;
        LockSupport.parkNanos(1_000_000);
      }
    });
    // A thread is the agent's once it runs: a capture before that may rightly leave it out.
    while (ourTicks == 0) {
      Thread.onSpinWait();
    }
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
    int number = 0;
    for (String line; (line = in.readLine()) != null;) {
      Object result;
      try {
        result = answer(line.split(" "));
      } catch (Exception failure) {
        result = failure;
      }
      System.out.println("#" + ++number + " " + result + "#");
    }
  }

  private static Object answer(String[] words) throws Exception {
    switch (words[0]) {
      case "capture": // path flags
        return Callback.captureSnapshot(words[1], 0, Long.parseLong(words[2]));
      case "captureWithProgress": // path flags file
        return withSocket(words[3], socket -> Callback.captureSnapshot(words[1], socket, Long.parseLong(words[2])));
      case "captureTogether": // flags path...
        return captureTogether(Long.parseLong(words[1]), Arrays.copyOfRange(words, 2, words.length));
      case "tables": // file tableSet sinceStamp...
        int[] since = Arrays.stream(words).skip(3).mapToInt(Integer::parseInt).toArray();
        return withSocket(words[1], socket -> writeTables(socket, Integer.parseInt(words[2]), since));
      case "tablesToNoSocket":
        return writeTables(-1, 1, null);
      case "advance": // description
        Callback.advanceGeneration(words[1]);
        return null;
      case "remember": // path flags
        Callback.addSnapshotInfo(words[1], Long.parseLong(words[2]));
        return null;
      case "find":
        return Callback.findSnapshot(words[1]);
      case "keep": // count
        ourCounted.clear();
        for (int i = Integer.parseInt(words[1]); i > 0; i--) {
          ourCounted.add(new Counted());
        }
        System.gc();
        return null;
      case "rename":
        ourTicker.setName(words[1]);
        return null;
      case "awaitTick":
        for (long before = ourTicks; ourTicks == before;) {
          Thread.sleep(1);
        }
        return null;
      case "fail": // function calls
        JvmtiFaults.failAfter(words[1], Integer.parseInt(words[2]));
        return null;
      case "failJni": // function calls
        JvmtiFaults.failJniAfter(words[1], Integer.parseInt(words[2]));
        return null;
      case "stderr": // text
        Callback.messageToStderr(words[1]);
        return null;
      case "histogram":
        return ManagementFactory.getPlatformMBeanServer().invoke(
            new ObjectName("com.sun.management:type=DiagnosticCommand"), "gcClassHistogram",
            new Object[] {new String[0]}, new String[] {String[].class.getName()});
      default: // class method; a class of this package needs no prefix
        return Class.forName(words[0].contains(".") ? words[0] : "snapshots." + words[0])
            .getMethod(words[1])
            .invoke(null);
    }
  }

  private static Object writeTables(int socket, int tableSet, int[] sinceStamps) {
    Callback.writeTables(socket, tableSet, sinceStamps);
    return null;
  }

  private static List<String> captureTogether(long flags, String[] paths) throws Exception {
    List<FutureTask<String>> captures = new ArrayList<>();
    for (String path : paths) {
      captures.add(new FutureTask<>(() -> Callback.captureSnapshot(path, 0, flags)));
    }
    captures.forEach(capture -> startDaemon("capture", capture));
    List<String> results = new ArrayList<>();
    for (FutureTask<String> capture : captures) {
      results.add(capture.get());
    }
    return results;
  }

  /** Gives the request the descriptor of a non-blocking socket, and saves what arrives at the other end. */
  private static Object withSocket(String file, IntFunction<Object> request) throws Exception {
    try (ServerSocketChannel server = ServerSocketChannel.open()) {
      server.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0));
      SocketChannel sender = SocketChannel.open(server.getLocalAddress());
      try (SocketChannel receiver = server.accept()) {
        FutureTask<byte[]> received = new FutureTask<>(Channels.newInputStream(receiver)::readAllBytes);
        startDaemon("receiver", received);
        try (sender) {
          sender.configureBlocking(false);
          long field = Callback.getFieldId(sender.getClass(), "fdVal", "I", false);
          return request.apply(Callback.getFieldIntValue(sender.getClass(), sender, field));
        } finally {
          Files.write(Path.of(file), received.get());
        }
      }
    }
  }

  static Thread startDaemon(String name, Runnable body) {
    Thread thread = new Thread(body, name);
    thread.setDaemon(true);
    thread.start();
    return thread;
  }
}
