// Preloaded into a JVM, makes every file in the directory named by LAGGING_FILE_TIMES_DIRECTORY show a modification
// time in whole seconds, one second behind: as a file system that keeps coarse times shows them, ext2 with small
// inodes or FAT, or one whose server's clock runs a little behind, as NFS may.

// Both entry points are replaced, whichever the caller was built with.
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace {

bool liesInLaggingDirectory(const char* path) {
  const char* directory = getenv("LAGGING_FILE_TIMES_DIRECTORY");
  if (directory == nullptr || *directory == '\0') return false;
  const size_t prefix = strlen(directory);
  return strncmp(path, directory, prefix) == 0 && path[prefix] == '/' && strchr(path + prefix + 1, '/') == nullptr;
}

template <typename Status>
int lagging(const char* name, const char* path, Status* status) {
  using Lstat = int (*)(const char*, Status*);
  const auto real = reinterpret_cast<Lstat>(dlsym(RTLD_NEXT, name));
  const int result = real(path, status);
  if (result == 0 && liesInLaggingDirectory(path)) {
    status->st_mtim.tv_sec -= 1;
    status->st_mtim.tv_nsec = 0;
  }
  return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int lstat(const char* path, struct stat* status) {
  return lagging("lstat", path, status);
}

extern "C" __attribute__((visibility("default"))) int lstat64(const char* path, struct stat64* status) {
  return lagging("lstat64", path, status);
}
