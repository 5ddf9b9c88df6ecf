#include "platform/Users.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/RVector.h"
#include "platform/FileUtils.h"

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

namespace {

// False where the process cannot tell, as without /proc.
bool readIsInUserNamespace() {
  constexpr std::string_view WHOLE_RANGE_MAPPED_TO_ITSELF = "0 0 4294967295";
  const std::optional<RString> map = readTextFile("/proc/self/uid_map");
  if (!map) return false;
  RVector<RString> words;
  map->split(" \t\n", words);
  RString mapping;
  for (const RString& word : words) {
    if (word.isEmpty()) continue;
    mapping = mapping.isEmpty() ? word : concat(mapping, ' ', word);
  }
  // An empty map is a namespace that maps nobody, this process's own user included.
  return mapping.view() != WHOLE_RANGE_MAPPED_TO_ITSELF;
}

// Each line of the map is "<first number inside> <first number above> <count>".
std::optional<uid_t> readOuterUser(uid_t user) {
  const std::optional<RString> map = readTextFile("/proc/self/uid_map");
  if (!map) return std::nullopt;
  RVector<RString> lines;
  map->split("\n", lines);
  for (const RString& line : lines) {
    RVector<RString> fields;
    line.split(" \t", fields);
    constexpr int FIELD_COUNT = 3;
    if (fields.size() != FIELD_COUNT) continue;
    long long numbers[FIELD_COUNT] = {};
    bool isValid = true;
    for (int i = 0; i < FIELD_COUNT; i++) {
      bool error = false;
      numbers[i] = RString::parseLongExt(fields[i].c_str(), &error);
      isValid = isValid && !error;
    }
    const auto [inside, above, count] = numbers;
    if (isValid && user >= inside && user - inside < count) return static_cast<uid_t>(above + (user - inside));
  }
  return std::nullopt;
}

}  // namespace

uid_t outerUser() {
  static const uid_t user = readOuterUser(geteuid()).value_or(geteuid());
  return user;
}

bool isInUserNamespace() {
  static const bool isInside = readIsInUserNamespace();
  return isInside;
}

bool isUnmappedUser(uid_t uid) {
  static const std::optional<uid_t> overflowUser = []() -> std::optional<uid_t> {
    if (!isInUserNamespace()) return std::nullopt;
    bool error = false;
    const long long user =
        RString::parseLongExt(readTextFileContentOrEmpty("/proc/sys/kernel/overflowuid").trim().c_str(), &error);
    return error ? std::nullopt : std::optional(static_cast<uid_t>(user));
  }();
  return overflowUser == uid;
}

bool isOwnUser(uid_t uid) {
  return uid == geteuid() && !isUnmappedUser(uid);
}

bool isSystemDirectory(const RString& path) {
  constexpr std::string_view SYSTEM_DIRECTORIES[] = {"/",        "/tmp", "/var",      "/var/tmp", "/dev",
                                                     "/dev/shm", "/run", "/run/user", "/home"};
  return std::ranges::find(SYSTEM_DIRECTORIES, path.view()) != std::end(SYSTEM_DIRECTORIES);
}
