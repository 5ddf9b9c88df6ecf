/*
 * Assembles a java command line piece by piece, runs it as a child process and judges how it went.
 * Apart from runAs(), which changes file owners at once, the setters only store values and return
 * *this, so options, class path entries and variables added after start() reach only the next
 * program. command() joins the pieces in a fixed order, start() puts the running child in
 * myProcess, and finish() turns its exit, output and logs into one verdict. out(), err(), attach()
 * and finish() dereference myProcess, so start() or run() has to come first.
 */
#include "support/Jvm.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "support/OtherUser.h"

namespace fs = std::filesystem;

namespace {

// What the JVM and the sanitizers print when native code misbehaves.
constexpr const char* SIGNS_OF_HARM[] = {
    "A fatal error has been detected",
    "in native method:",
    "WARNING: JNI local refs",
    "Calling other JNI functions in the scope of",
    "AddressSanitizer",
    "runtime error:",
};

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

void show(const char* title, const std::string& text) {
  constexpr size_t MOST = 6000;
  if (text.empty()) return;
  // Keeps the end of the text. The min stops the subtraction from wrapping: 10000 bytes are shown
  // from offset 4000, 100 bytes from offset 0.
  std::cout << "---- " << title << " ----\n" << text.substr(text.size() - std::min(text.size(), MOST)) << '\n';
}

// The tail of a long log can miss the failure that ended it.
void showErrors(const std::string& log) {
  constexpr int MOST = 40;
  std::istringstream lines(log);
  std::string errors;
  int count = 0;
  // Reads from the start and stops at 40 matches, so the earliest errors survive, where show()
  // alone would keep the latest. The match is case-sensitive.
  for (std::string line; count < MOST && std::getline(lines, line);) {
    if (line.find("error") == std::string::npos && line.find("assert") == std::string::npos) continue;
    errors += line + '\n';
    count++;
  }
  show("errors in the agent log", errors);
}

}  // namespace

fs::path testJdk() {
  const char* chosen = std::getenv("MIREVANTOR_TEST_JDK");
  return chosen != nullptr ? fs::path(chosen) : build::DEFAULT_TEST_JDK;
}

int testJdkVersion() {
  const std::string key = "JAVA_VERSION=\"";
  const std::string release = contentsOf(testJdk() / "release");
  // stoi stops at the first character that is not a digit, so JAVA_VERSION="17.0.9" gives 17.
  return std::stoi(release.substr(release.find(key) + key.size()));
}

Jvm::Jvm() {
  for (const fs::path& directory : {homeDirectory(), tempDirectory(), workDirectory()}) fs::create_directory(directory);
  // The JVM or its launcher takes extra options from the first three, so values inherited from the
  // caller's shell would change what is tested. A later environment() call for the same name
  // replaces the removal.
  for (const char* name : {"JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS", "ZFX_STARTUP_OPTIONS_POST",
                           "ZFX_TEST_ENABLE", "QUORVEX_UNITED_LOG"}) {
    environment(name, std::nullopt);
  }
  environment("HOME", homeDirectory());
  environment("QUORVEX_HOME", homeDirectory());
  environment("ZFX_STARTUP_OPTIONS_PRE", "tmpdir=" + tempDirectory().string());
  if (!build::SANITIZER_PRELOAD.empty()) {
    environment("LD_PRELOAD", build::SANITIZER_PRELOAD);
    // The JVM handles SIGSEGV itself, and frees little at exit.
    environment("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:allocator_may_return_null=1");
  }
}

Jvm::~Jvm() {
  // HasFailure() covers the whole test, so with two Jvm objects a failure of one shows the output
  // of both. Without a process there is nothing to read. The directories still exist here, because
  // members are destroyed after this body.
  if (!testing::Test::HasFailure() || !myProcess) return;
  show("standard output", out());
  show("standard error", err());
  showErrors(log());
  show("agent log", log());
  // -XX:ErrorFile in command() names these files relative to the working directory. The head is
  // kept, not the tail, because a crash report starts with the signal and the failing frame.
  for (const fs::path& report : filesIn(workDirectory(), ".crash"))
    show("crash report", contentsOf(report).substr(0, 6000));
}

Jvm& Jvm::agent(const std::string& options) {
  return loadAgent(build::AGENT, options);
}

Jvm& Jvm::testAgent(const std::string& enable, const std::string& options) {
  return environment("ZFX_TEST_ENABLE", enable).loadAgent(build::TEST_AGENT, options);
}

Jvm& Jvm::loadAgent(const fs::path& library, const std::string& options) {
  return vmOption("-agentpath:" + library.string() + (options.empty() ? "" : "=" + options));
}

Jvm& Jvm::analysisSide() {
  return classPath(build::JAVA_HALF).vmOption("-Djava.library.path=" + build::AGENT.parent_path().string());
}

Jvm& Jvm::vmOption(const std::string& option) {
  myVmOptions.push_back(option);
  return *this;
}

Jvm& Jvm::classPath(const fs::path& entry) {
  // Entries are searched in order, so on a duplicate class name the test programs win over
  // anything added here.
  myClassPath += ':' + entry.string();
  return *this;
}

Jvm& Jvm::environment(const std::string& name, const std::optional<std::string>& value) {
  myEnvironment[name] = value;
  return *this;
}

Jvm& Jvm::preload(const std::string& name) {
  // Replaces the constructor's LD_PRELOAD entry, which is why the sanitizer's part is repeated. No
  // separator is added, so a non-empty SANITIZER_PRELOAD has to bring its own. A second call
  // replaces the first library.
  return environment("LD_PRELOAD",
                     build::SANITIZER_PRELOAD + (build::NATIVE_DIRECTORY / ("lib" + name + ".so")).string());
}

Jvm& Jvm::watchingWovenBytes(const std::string& prefixes) {
  myLastVmOptions.push_back("-agentpath:" + (build::NATIVE_DIRECTORY / "libWovenBytes.so").string() + '=' + prefixes);
  return vmOption("-Dweaving.await=true");
}

Jvm& Jvm::launcher(const Arguments& command) {
  myLauncher = command;
  return *this;
}

Jvm& Jvm::runAs(const OtherUser& user) {
  const fs::path& own = myRoot.path();
  // Only what exists now changes hands; files that this process puts there later stay its own.
  // lchown changes a symbolic link itself and not its target.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(own)) {
    if (lchown(entry.path().c_str(), user.uid, user.gid) != 0)
      throw std::runtime_error("cannot chown " + entry.path().string());
  }
  if (chown(own.c_str(), user.uid, user.gid) != 0) throw std::runtime_error("cannot chown " + own.string());
  // Takes the place of any command set earlier with launcher().
  return launcher(user.launcher());
}

Jvm& Jvm::timeLimit(std::chrono::seconds limit) {
  myTimeLimit = limit;
  return *this;
}

Jvm& Jvm::withoutJniChecks() {
  myChecksJni = false;
  return *this;
}

Jvm& Jvm::allowLoggedErrors() {
  myAllowsLoggedErrors = true;
  return *this;
}

Command Jvm::command(const std::string& mainClass, const Arguments& arguments) const {
  Arguments all = myLauncher;
  const auto add = [&](const Arguments& more) { all.insert(all.end(), more.begin(), more.end()); };
  // These come before myVmOptions because the JVM uses the last value of a repeated property. That
  // is how analysisSide() gets its own java.library.path past the one set here.
  add({testJdk() / "bin/java", "-ea", "-XX:-CreateCoredumpOnCrash", "-XX:ErrorFile=%p.crash",
       "-Duser.home=" + homeDirectory().string(), "-Djava.io.tmpdir=" + tempDirectory().string(),
       "-Djava.library.path=" + build::NATIVE_DIRECTORY.string()});
  if (myChecksJni) add({"-Xcheck:jni"});
  if (testJdkVersion() >= 22) add({"--enable-native-access=ALL-UNNAMED"});
  add(myVmOptions);
  add(myLastVmOptions);
  // Whatever follows the main class goes to the program, so every JVM option has to be added
  // before this.
  add({"-cp", myClassPath, mainClass});
  add(arguments);
  return {.arguments = all, .environment = myEnvironment, .directory = workDirectory()};
}

testing::AssertionResult Jvm::run(const std::string& mainClass, const Arguments& arguments, int exitCode) {
  start(mainClass, arguments);
  return finish(exitCode);
}

Process& Jvm::start(const std::string& mainClass, const Arguments& arguments) {
  // The new child is started before the assignment destroys the old Process, whose destructor
  // kills its group. Finish one program before starting the next.
  myProcess = std::make_unique<Process>(command(mainClass, arguments));
  return *myProcess;
}

testing::AssertionResult Jvm::finish(int exitCode) {
  const ProcessResult result = myProcess->wait(myTimeLimit);
  // The checks run from cause to symptom. A killed JVM would otherwise be reported by its exit
  // code alone, and a crash that ends in SIGABRT as 128 + 6 = 134 instead of by the message that
  // explains it.
  if (result.timedOut) return testing::AssertionFailure() << "the JVM did not end in time";
  for (const char* sign : SIGNS_OF_HARM) {
    if (contains(result.out, sign) || contains(result.err, sign)) {
      return testing::AssertionFailure() << "the JVM printed \"" << sign << '"';
    }
  }
  if (result.exitCode != exitCode) {
    return testing::AssertionFailure() << "exit code " << result.exitCode << " instead of " << exitCode;
  }
  if (!myAllowsLoggedErrors) {
    // log() joins the logs of all programs this object has run, so an error logged by an earlier
    // one fails a later finish() too.
    for (const std::string& line : linesOf(log())) {
      if (contains(line, ": error at ")) return testing::AssertionFailure() << "the agent logged: " << line;
    }
  }
  return testing::AssertionSuccess();
}

// The exit code of jcmd is not reported, so a failed attach shows only in the returned text. jcmd
// comes from build::JDK, which need not be the JDK under test.
std::string Jvm::attach(const std::string& options, const fs::path& library) {
  // Without the inner quotes jcmd cuts the options at the first '='.
  const ProcessResult result = runCommand(
      {{build::JDK / "bin/jcmd", std::to_string(myProcess->pid()), "JVMTI.agent_load", library, '"' + options + '"'}});
  return result.out + result.err;
}

std::string Jvm::log() const {
  std::string joined;
  for (const fs::path& file : filesIn(myRoot.path(), ".log")) joined += contentsOf(file);
  return joined;
}
