#include "platform/SessionName.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Files.h"

namespace {

std::string nameOf(const RString& commandLine, bool recogniseOwnUi = true, const std::string& directory = "") {
  RVectorSafe<RString> parameters;
  commandLine.split(" ", parameters);
  return getSessionNameByCommandLine(&parameters, recogniseOwnUi, directory.c_str()).c_str();
}

TEST(SessionName, NamesTheApplication) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "unknown"},
      {"/usr/bin/MyTool x", "MyTool"},
      {"/opt/bin/Java -version", "Java"},
      {"java -cp", "java"},
      {"/usr/lib/jvm/bin/java -Xmx1g -cp lib/a.jar org.example.Server --port 80", "Server"},
      {"/opt/jdk/bin/JAVA -jar /srv/app/shop-1.2.jar", "shop-1.2"},
      {"javaw.exe -jar app.JAR", "app.JAR"},
      {"java -classpath a.jar org.apache.catalina.startup.Bootstrap start", "Tomcat"},
      {"java org.eclipse.jetty.start.Main", "Jetty"},
      {"java com.sun.enterprise.glassfish.bootstrap.ASMain2", "GlassFish"},
      {"java -Dx=1 com.intellij.rt.execution.application.AppMain com.acme.App", "App"},
      {"java com.intellij.rt.execution.application.AppMain com.intellij.rt.execution.application.AppMain", "AppMain"},
      {"java --add-opens java.base/java.lang=ALL-UNNAMED Main", "Main"},
      {"java --add-opens=java.base/java.lang=ALL-UNNAMED Main argument", "Main"},
      {"java -m shop/com.acme.Shop", "Shop"},
      // The launcher's options whose value stands apart, and argument files: neither names the application.
      {"java --class-path app.jar Main", "Main"},
      {"java --module-path mods -m m/com.acme.Main", "Main"},
      {"java -p mods --upgrade-module-path up --add-modules a --limit-modules a -m m/Main", "Main"},
      {"java --module-path mods --module=shop/com.acme.Shop", "Shop"},
      {"java --module-path mods --module shop", "shop"},
      {"java --enable-native-access m --patch-module m=p.jar --source 17 -cp c Main", "Main"},
      {"java @/opt/jruby/bin/.jruby.module_opts -Xss2048k -cp jruby.jar org.jruby.Main -e 1", "Main"},
      {"java @argfile", "java"},
      {"java com.example.tools/", ""},
      // A source file, which the launcher compiles and runs; with "--source", the file may have any name.
      {"java Prog.java", "Prog"},
      {"java -Xmx1g ../tools/Prog.java x.y", "Prog"},
      {"java --source 21 /usr/local/bin/fetch-logs.sh", "fetch-logs.sh"},
      {"java --source 21 -cp lib Prog.java", "Prog"},
  };
  for (const auto& [commandLine, name] : cases) EXPECT_EQ(nameOf(commandLine), name) << commandLine;
}

TEST(SessionName, RecognisesOurUserInterfaceOnRequest) {
  EXPECT_EQ(nameOf("java -jar /opt/tool/quorvex.jar x -sharing"), "Mirevantor-shsrv");
  EXPECT_EQ(nameOf("java -sharing com.quorvex.Main"), "Mirevantor-ui");
  EXPECT_EQ(nameOf("java -jar /opt/tool/quorvex.jar -sharing", false), "quorvex");
  EXPECT_EQ(nameOf("java com.quorvex.Main", false), "Main");
}

// The launcher reads them before the JVM starts, but /proc shows the command line as it was typed.
TEST(SessionName, ReadsArgumentFilesUpToTheMainClass) {
  const TempDirectory root;
  putFile(root / "args", "-cp .\nMain\n");
  putFile(root / "options", "# the heap\n-Xmx1g '-Dname=a b'");
  putFile(root / "classes", "lib/a.jar");
  putFile(root / "app", "com.acme.App");
  putFile(root / "nested", "@args");
  putFile(root / "jar", "-jar /srv/shop.jar");
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
  const std::pair<std::string, const char*> cases[] = {
      {"java @args", "Main"},
      {"java @args 100", "Main"},
      {"java @options -cp x Main", "Main"},
      {"java -cp @classes Main", "Main"},  // the value of -cp comes from the file
      {"java @options @jar x", "shop"},
      {"java @jar -sharing", "shop"},
      {"java com.acme.Tool @app", "Tool"},  // the application's own argument
      {"java @missing @fifo @" + root.path().string() + "/app", "App"},
      {"java -Dx @" + root.path().string() + "/args", "Main"},
      {"java @nested", "@args"},  // argument files do not nest
      {"java @@args", "@args"},
      {"java --disable-@files @args", "@args"},
  };
  for (const auto& [commandLine, name] : cases) {
    EXPECT_EQ(nameOf(commandLine.c_str(), true, root.path()), name) << commandLine;
  }
}

// Any process may name any file: the analysing side, which reads those of every process it looks at, must not be held
// up, nor take a name that no launcher would run.
TEST(SessionName, IsBoundedWhateverTheArgumentFileOrTheMainParameter) {
  const TempDirectory root;
  constexpr off_t LARGE = 16 << 20;
  putFile(root / "sparse", "");
  ASSERT_EQ(truncate((root / "sparse").c_str(), LARGE), 0);
  putFile(root / "endsInMain", std::string(2 << 20, ' ') + "Main");
  const std::string longName(1000, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"java @sparse", "java"},
      {"java @endsInMain", "java"},
      {"java @/dev/zero", "java"},
      {"java @/proc/self/pagemap", "java"},
      {"java " + longName, longName.substr(0, 128)},
      {"java -jar " + longName + ".jar", longName.substr(0, 128)},
      {"/usr/bin/" + longName, longName.substr(0, 128)},
  };
  for (const auto& [commandLine, name] : cases) {
    EXPECT_EQ(nameOf(commandLine.c_str(), true, root.path()), name) << commandLine.substr(0, 100);
  }
  // Cut where no character of several bytes is split.
  EXPECT_EQ(nameOf(("java " + std::string(127, 'x') + "\u00e9").c_str()), std::string(127, 'x'));
}

// Each file is bounded, and so is one command line's reading as a whole: a process may name a thousand files of 1 MiB,
// or the same one a thousand times. Those beyond the budget are passed over unopened, as files that hold nothing.
TEST(SessionName, ReadsABoundedAmountOfArgumentFilesForOneCommandLine) {
  const TempDirectory root;
  putFile(root / "option", "-Dx=1");
  putFile(root / "late", "com.acme.Late");
  const std::string large(700 << 10, ' ');
  putFile(root / "large", large);
  putFile(root / "largeEndsInMain", large + "com.acme.Late");
  std::string manyFiles = "java";
  for (int i = 0; i < 32; i++) manyFiles += " @option";
  const std::pair<std::string, std::string> cases[] = {
      {"java @option @late", "Late"},
      {manyFiles + " @late com.acme.Typed", "Typed"},
      {"java @large @largeEndsInMain com.acme.Typed", "Typed"},
      {"java @largeEndsInMain", "Late"},
  };
  for (const auto& [commandLine, name] : cases) {
    EXPECT_EQ(nameOf(commandLine.c_str(), true, root.path()), name) << commandLine.substr(0, 100);
  }
}

TEST(SessionName, AnEmptyMainParameterGivesAnEmptyName) {
  const RVectorSafe<RString> parameters{"java", "", "Main"};
  EXPECT_TRUE(getSessionNameByCommandLine(&parameters, true).isEmpty());
}

}  // namespace
