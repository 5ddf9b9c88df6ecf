#include "platform/ProcessType.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/FileDescriptor.h"
#include "platform/ProcessInfo.h"

namespace {

ProcessType readElfClass(int fd) {
  unsigned char start[EI_CLASS + 1];
  if (read(fd, start, sizeof start) != sizeof start || memcmp(start, ELFMAG, SELFMAG) != 0) return ProcessType::NotElf;
  switch (start[EI_CLASS]) {
    case ELFCLASS32:
      return ProcessType::Bits32;
    case ELFCLASS64:
      return ProcessType::Bits64;
    default:
      return ProcessType::UnknownElfClass;
  }
}

}  // namespace

RString getProcessPath(int pid) {
  RString path = getExecutablePath(pid);
  if (!path.isEmpty()) return path;
  RVectorSafe<RString> parameters;
  getCommandLineParameters(&parameters, pid);
  return parameters.isEmpty() ? RString() : parameters[0];
}

ProcessType getProcessType(int pid) {
  const RString path = getProcessPath(pid);
  if (path.isEmpty()) return ProcessType::NoProgram;

  // A process chooses its own command line, and may name a FIFO or a terminal there.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (!file.isOpen() || fstat(file.get(), &status) != 0) return ProcessType::CannotOpen;
  return S_ISREG(status.st_mode) ? readElfClass(file.get()) : ProcessType::NotElf;
}
