// Preloaded into a JVM, does what somebody else who can write a directory may do in the instant between the agent's
// last look at a snapshot's .part file and its rename: each rename of a "<name>.part" first moves that file to
// "<name>.part.aside", and puts what SWAP_BEFORE_RENAME names in its place, "link" or "directory".

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const char* what = getenv("SWAP_BEFORE_RENAME");
  const size_t length = strlen(from);
  if (what != nullptr && length > 5 && strcmp(from + length - 5, ".part") == 0) {
    const std::string aside = std::string(from) + ".aside";
    if (real(from, aside.c_str()) == 0) {
      if (strcmp(what, "link") == 0) symlink("/nowhere", from);
      if (strcmp(what, "directory") == 0) mkdir(from, 0777);
    }
  }
  return real(from, to);
}
