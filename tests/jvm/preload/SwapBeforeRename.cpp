// Preloaded into a JVM, does what somebody else who can write a directory may do in the instant between the agent's
// last look at a snapshot's .part file and its rename: each rename of a "<name>.part" first moves that file to
// "<name>.part.aside", and puts what SWAP_BEFORE_RENAME names in its place, "link" or "directory".

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void swapAside(int directory, const char* from) {
  using RenameAt = int (*)(int, const char*, int, const char*);
  static const auto real = reinterpret_cast<RenameAt>(dlsym(RTLD_NEXT, "renameat"));
  const char* what = getenv("SWAP_BEFORE_RENAME");
  const size_t length = strlen(from);
  if (what == nullptr || length <= 5 || strcmp(from + length - 5, ".part") != 0) return;
  const std::string aside = std::string(from) + ".aside";
  if (real(directory, from, directory, aside.c_str()) != 0) return;
  if (strcmp(what, "link") == 0) symlinkat("/nowhere", directory, from);
  if (strcmp(what, "directory") == 0) mkdirat(directory, from, 0777);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  swapAside(AT_FDCWD, from);
  return real(from, to);
}

extern "C" __attribute__((visibility("default"))) int renameat(int fromDirectory, const char* from, int toDirectory,
                                                               const char* to) {
  using RenameAt = int (*)(int, const char*, int, const char*);
  static const auto real = reinterpret_cast<RenameAt>(dlsym(RTLD_NEXT, "renameat"));
  swapAside(fromDirectory, from);
  return real(fromDirectory, from, toDirectory, to);
}
