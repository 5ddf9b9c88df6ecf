#include "platform/Users.h"

#include <pwd.h>

#include <cerrno>
#include <memory>

UserEntry findUser(uid_t uid) {
  constexpr size_t MAX_BUFFER_SIZE = 1 << 20;
  for (size_t size = 1024; size <= MAX_BUFFER_SIZE; size *= 2) {
    const auto buffer = std::make_unique<char[]>(size);
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(uid, &entry, buffer.get(), size, &found);
    if (found != nullptr) {
      return {entry.pw_name, entry.pw_dir};
    }
    if (error != ERANGE && error != EINTR) {
      break;
    }
  }
  return {};
}
