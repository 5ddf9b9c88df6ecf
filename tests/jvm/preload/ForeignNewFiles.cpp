// Preloaded into a JVM, makes every regular file in the directory named by FOREIGN_FILES_DIRECTORY look as if it
// belonged to the overflow user, as files do that a process of root creates on NFS with root_squash, or that anybody
// creates on a vfat mount with uid=.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uid_t FOREIGN_OWNER = 65534;

bool liesInForeignDirectory(int fd) {
  const char* directory = getenv("FOREIGN_FILES_DIRECTORY");
  if (directory == nullptr || *directory == '\0') return false;
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const size_t prefix = strlen(directory);
  return strncmp(path, directory, prefix) == 0 && path[prefix] == '/' && strchr(path + prefix + 1, '/') == nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fstat64(int fd, struct stat64* status) {
  using Fstat = int (*)(int, struct stat64*);
  static const auto real = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat64"));
  const int result = real(fd, status);
  if (result == 0 && S_ISREG(status->st_mode) && liesInForeignDirectory(fd)) status->st_uid = FOREIGN_OWNER;
  return result;
}
