#include "platform/SessionName.h"

#include <algorithm>
#include <string_view>

#include "foundation/Failure.h"
#include "platform/FileUtils.h"

namespace {

using Parameters = RVectorSafe<RString>;

struct KnownServer {
  const char* mainClass;
  const char* name;
};

constexpr KnownServer KNOWN_SERVERS[] = {
    {"com.sun.enterprise.glassfish.bootstrap.ASMain", "GlassFish"},
    {"org.apache.catalina.startup.Bootstrap", "Tomcat"},
    {"org.eclipse.jetty.start.Main", "Jetty"},
};

// An IDE puts this class in front of the real main class.
constexpr const char* IDE_LAUNCHER_CLASS = "com.intellij.rt.execution.application.AppMain";
constexpr int NO_MAIN_PARAMETER = -1;

bool isJavaLauncher(const RString& fileName) {
  const RString name = fileName.toLowerCase();
  return name == "java" || name == "java.exe" || name == "javaw.exe";
}

bool hasSeparateValue(const RString& option) {
  return option == "-cp" || option == "-classpath" || (option.startsWith("--add") && !option.contains("="));
}

// The index of the main class or jar.
int findMainParameter(const Parameters& parameters) {
  bool ideLauncherSeen = false;
  for (int i = 1; i < parameters.size(); i++) {
    const RString& parameter = parameters[i];
    if (parameter.startsWith("-")) {
      if (hasSeparateValue(parameter)) {
        i++;
      }
    } else if (!ideLauncherSeen && parameter == IDE_LAUNCHER_CLASS) {
      ideLauncherSeen = true;
    } else {
      return i;
    }
  }
  return NO_MAIN_PARAMETER;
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

}  // namespace

RString getSessionNameByCommandLine(const RVectorSafe<RString>* parameters, bool recogniseOwnUi) {
  const Parameters& all = *notNull(parameters);
  if (all.isEmpty()) {
    return "unknown";
  }

  RString launcher = getFileName(all[0]);
  const int mainIndex = isJavaLauncher(launcher) ? findMainParameter(all) : NO_MAIN_PARAMETER;
  if (mainIndex == NO_MAIN_PARAMETER) {
    return launcher;
  }

  const RString name = getFileName(all[mainIndex]);
  const bool isJar = all[mainIndex - 1] == "-jar";
  if (recogniseOwnUi && name == (isJar ? "quorvex.jar" : "com.quorvex.Main")) {
    return nameOfOwnUi(all, mainIndex);
  }
  return isJar ? nameOfJar(name) : nameOfMainClass(name);
}
