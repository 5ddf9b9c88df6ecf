#include "platform/SessionName.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

#include "foundation/Failure.h"
#include "platform/ArgumentFiles.h"
#include "platform/FileUtils.h"

namespace {

using Parameters = RVectorSafe<RString>;

struct KnownServer {
  const char* mainClass;
  const char* name;
};

constexpr const char* UNKNOWN = "unknown";

constexpr KnownServer KNOWN_SERVERS[] = {
    {"com.sun.enterprise.glassfish.bootstrap.ASMain", "GlassFish"},
    {"org.apache.catalina.startup.Bootstrap", "Tomcat"},
    {"org.eclipse.jetty.start.Main", "Jetty"},
};

// An IDE puts this class in front of the real main class.
constexpr const char* IDE_LAUNCHER_CLASS = "com.intellij.rt.execution.application.AppMain";

bool isJavaLauncher(const RString& fileName) {
  const RString name = fileName.toLowerCase();
  return name == "java" || name == "java.exe" || name == "javaw.exe";
}

// The launcher's options whose value is the next parameter. Those of the "--add-" family are matched by prefix.
constexpr std::string_view OPTIONS_WITH_SEPARATE_VALUE[] = {
    "-cp",
    "-classpath",
    "--class-path",
    "-p",
    "--module-path",
    "--upgrade-module-path",
    "-d",
    "--describe-module",
    "--enable-native-access",
    "--limit-modules",
    "--patch-module",
    "--source",
};
constexpr std::string_view ADD_OPTION_PREFIX = "--add";
// "--module=m/com.acme.Main" names the main module and class in the option itself.
constexpr std::string_view MODULE_OPTION_WITH_VALUE = "--module=";
// "@file" is an argument file, which the launcher reads as more parameters; "@@x" is the parameter "@x".
constexpr char ARGUMENT_FILE_PREFIX = '@';
constexpr std::string_view DISABLE_ARGUMENT_FILES = "--disable-@files";
// The launcher runs a source file in place of a main class: one so named, or any file after "--source".
constexpr std::string_view SOURCE_FILE_EXTENSION = ".java";
constexpr std::string_view SOURCE_OPTION = "--source";

bool hasSeparateValue(const RString& option) {
  const std::string_view text = option.view();
  return std::ranges::find(OPTIONS_WITH_SEPARATE_VALUE, text) != std::end(OPTIONS_WITH_SEPARATE_VALUE) ||
         (text.starts_with(ADD_OPTION_PREFIX) && !option.contains("="));
}

// The parameters in an argument file; nullopt where what the launcher read there cannot be known.
using ReadArgumentFile = std::function<std::optional<Parameters>(const RString& path, ArgumentFileBudget* budget)>;

// The command line as the launcher reads it: argument files are replaced by their parameters when the scan reaches
// them, so that none is read among the application's own arguments, where the launcher leaves them alone too. The
// parameters read so far are appended to a list of their own, and the argument files of the whole command line share
// one budget. After a file whose parameters cannot be known, so are those of all that follow.
class LauncherParameters {
 public:
  LauncherParameters(const Parameters& given, const ReadArgumentFile& readArgumentFile)
      : myGiven(given), myReadArgumentFile(readArgumentFile) {
    myParameters.push(given[0]);  // the launcher itself is no argument file
  }

  bool isUnknown() const { return myIsUnknown; }

  // Whether there is a parameter at i, after the argument files before it and at it have been read.
  bool has(int i) {
    while (i >= myParameters.size() && myNextGiven < myGiven.size() && !myIsUnknown) readNext();
    return i < myParameters.size();
  }
  // Only for i where has(i) was true, or any i before.
  const RString& operator[](int i) const { return myParameters[i]; }
  // Those after the last parameter read stay as they were typed.
  const Parameters& all() {
    while (myNextGiven < myGiven.size()) myParameters.push(myGiven[myNextGiven++]);
    return myParameters;
  }

 private:
  void readNext() {
    const RString& parameter = myGiven[myNextGiven++];
    const std::string_view text = parameter.view();
    if (!myIsExpanding || !text.starts_with(ARGUMENT_FILE_PREFIX) || text.size() == 1) {
      myIsExpanding = myIsExpanding && text != DISABLE_ARGUMENT_FILES;
      myParameters.push(parameter);
    } else if (text[1] == ARGUMENT_FILE_PREFIX) {
      myParameters.push(RString(text.substr(1)));
    } else {
      // Argument files do not nest: what one holds is taken as it is.
      std::optional<Parameters> contents = myReadArgumentFile(RString(text.substr(1)), &myBudget);
      myIsUnknown = !contents;
      for (RString& inner : contents.value_or(Parameters())) {
        myIsExpanding = myIsExpanding && inner != DISABLE_ARGUMENT_FILES;
        myParameters.push(std::move(inner));
      }
    }
  }

  const Parameters& myGiven;
  const ReadArgumentFile& myReadArgumentFile;
  Parameters myParameters;
  int myNextGiven = 1;
  bool myIsExpanding = true;
  bool myIsUnknown = false;
  ArgumentFileBudget myBudget;
};

// The parameter that names the application: a main class, a jar after "-jar", a module and class, or a source file.
struct MainParameter {
  int index;
  RString text;
  bool isSourceFile = false;
};

std::optional<MainParameter> findMainParameter(LauncherParameters& parameters) {
  bool ideLauncherSeen = false;
  bool sourceOptionSeen = false;
  for (int i = 1; parameters.has(i); i++) {
    const RString& parameter = parameters[i];
    if (parameter.view().starts_with(MODULE_OPTION_WITH_VALUE)) {
      return MainParameter{i, RString(parameter.view().substr(MODULE_OPTION_WITH_VALUE.size()))};
    }
    if (parameter.startsWith("-")) {
      sourceOptionSeen = sourceOptionSeen || parameter == SOURCE_OPTION;
      if (hasSeparateValue(parameter) && parameters.has(i + 1)) {
        i++;
      }
    } else if (!ideLauncherSeen && parameter == IDE_LAUNCHER_CLASS) {
      ideLauncherSeen = true;
    } else {
      const bool isSourceFile = sourceOptionSeen || parameter.view().ends_with(SOURCE_FILE_EXTENSION);
      return MainParameter{i, parameter, isSourceFile && parameters[i - 1] != "-jar"};
    }
  }
  return std::nullopt;
}

RString nameOfSourceFile(const RString& fileName) {
  std::string_view name = fileName.view();
  if (name.ends_with(SOURCE_FILE_EXTENSION)) {
    name.remove_suffix(SOURCE_FILE_EXTENSION.size());
  }
  return RString(name);
}

RString nameOfOwnUi(const Parameters& parameters, int mainIndex) {
  const bool sharing = std::any_of(parameters.begin() + mainIndex + 1, parameters.end(),
                                   [](const RString& argument) { return argument == "-sharing"; });
  return sharing ? "Mirevantor-shsrv" : "Mirevantor-ui";
}

RString nameOfJar(const RString& fileName) {
  constexpr std::string_view EXTENSION = ".jar";
  std::string_view name = fileName.view();
  if (name.ends_with(EXTENSION)) {
    name.remove_suffix(EXTENSION.size());
  }
  return RString(name);
}

RString nameOfMainClass(const RString& className) {
  for (const KnownServer& server : KNOWN_SERVERS) {
    if (className.contains(server.mainClass)) {
      return server.name;
    }
  }
  return className.substring(className.lastIndexOf('.') + 1);
}

// Names go into file names and messages, and a process's parameter may be as long as the kernel allows.
RString bounded(const RString& name) {
  constexpr size_t MOST_NAME_BYTES = 128;
  std::string_view text = name.view();
  if (text.size() <= MOST_NAME_BYTES) return name;
  size_t end = MOST_NAME_BYTES;
  // No character of several bytes is cut: its continuation bytes are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
  return RString(text.substr(0, end));
}

RString nameOfCommandLine(const Parameters& given, bool recogniseOwnUi, const ReadArgumentFile& readArgumentFile) {
  if (given.isEmpty()) {
    return UNKNOWN;
  }

  RString launcher = getFileName(given[0]);
  if (!isJavaLauncher(launcher)) {
    return launcher;
  }
  LauncherParameters expanded(given, readArgumentFile);
  const std::optional<MainParameter> main = findMainParameter(expanded);
  if (expanded.isUnknown()) {
    return UNKNOWN;
  }
  if (!main) {
    return launcher;
  }
  const Parameters& all = expanded.all();

  const RString name = getFileName(main->text);
  const bool isJar = all[main->index - 1] == "-jar";
  if (recogniseOwnUi && name == (isJar ? "quorvex.jar" : "com.quorvex.Main")) {
    return nameOfOwnUi(all, main->index);
  }
  if (isJar) {
    return nameOfJar(name);
  }
  return main->isSourceFile ? nameOfSourceFile(name) : nameOfMainClass(name);
}

}  // namespace

RString getSessionNameByCommandLine(const RVectorSafe<RString>* parameters, bool recogniseOwnUi,
                                    const RString& workingDirectory) {
  const ReadArgumentFile read = [&](const RString& path, ArgumentFileBudget* budget) {
    return std::optional(readArgumentFile(path, workingDirectory, budget));
  };
  return bounded(nameOfCommandLine(*notNull(parameters), recogniseOwnUi, read));
}

RString getSessionNameOfProcess(const RVectorSafe<RString>* parameters, bool recogniseOwnUi, int pid) {
  const ProcessArgumentFiles files(pid);
  const ReadArgumentFile read = [&](const RString& path, ArgumentFileBudget* budget) {
    return files.read(path, budget);
  };
  return bounded(nameOfCommandLine(*notNull(parameters), recogniseOwnUi, read));
}
