#include "platform/Paths.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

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

RString getInstalledDocumentPath(const RString& libraryPath, const RString& name) {
  // Installed, the library is <prefix>/64/; in a build tree, <sources>/build/64/, <sources>/build/asan/64/, or one
  // level deeper for a test. Absolute, since the user reads the path from another directory, and without links, which
  // lead away from it.
  constexpr int LEVELS_UP = 5;
  RString path = getAbsoluteFilePath(libraryPath);
  if (!path.startsWith("/")) path = concat(withTrailingSlash(r_getcwd()), path);
  std::string_view directory = path.view();
  for (int level = 0; level < LEVELS_UP; level++) {
    const size_t slash = directory.rfind('/');
    if (slash == std::string_view::npos) break;
    directory = directory.substr(0, slash);
    if (directory.empty()) break;
    if (RString document = concat(directory, "/docs/", name); getFileSize(document) >= 0) return document;
  }
  return {};
}

RString getUserHome() {
  if (RString home = r_getenv("QUORVEX_HOME"); !home.isEmpty()) return home;
  // Inside a user namespace the password database is the host's, and the entry of the number that the user has there
  // is somebody else's: root's for unshare -r, the overflow user's where nobody is mapped.
  if (isInUserNamespace()) {
    if (RString home = r_getenv("HOME"); home.startsWith("/")) return home;
  }
  return findUser(getuid()).home;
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
