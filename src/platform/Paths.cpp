#include "platform/Paths.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "foundation/Logger.h"
#include "platform/FileUtils.h"
#include "platform/Users.h"

namespace {

// A leaf lock. setenv may move the C library's table of variables while getenv walks it.
std::mutex ourEnvironmentMutex;

}  // namespace

RString getAgentLibraryPath() {
  Dl_info info{};
  const bool isFound = dladdr(reinterpret_cast<void*>(&getAgentLibraryPath), &info) != 0;
  return isFound && info.dli_fname != nullptr ? info.dli_fname : "";
}

RString getUserHome() {
  RString home = r_getenv("QUORVEX_HOME");
  return home.isEmpty() ? findUser(getuid()).home : home;
}

RString getFilePathInAppSettings(const RString& name) {
  return concat(getUserHome(), "/.mirevantor/", name);
}

RString getTempFilePath(const RString& directory, const RString& name) {
  return withTrailingSlash(directory.isEmpty() ? "/tmp" : directory) + name;
}

RString r_getcwd() {
  char path[4096];
  return getcwd(path, sizeof path) != nullptr ? path : "";
}

RString r_getenv(const RString& name) {
  const std::lock_guard guard(ourEnvironmentMutex);
  const char* value = getenv(name.c_str());
  return value != nullptr ? value : "";
}

void r_setenv(const RString& name, const RString& value) {
  Logger::message(concat("r_setenv: ", name, '=', value));
  const std::lock_guard guard(ourEnvironmentMutex);
  setenv(name.c_str(), value.c_str(), 1);
}
