/*
 * Looks up the account that tests switch to and builds the setpriv prefix for it. The prefix ends
 * in "--" so that setpriv does not take the options of the command behind it.
 */
#include "support/OtherUser.h"

#include <pwd.h>
#include <unistd.h>

std::vector<std::string> OtherUser::launcher() const {
  return {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups", "--"};
}

std::optional<OtherUser> otherUser(std::string& why) {
  if (geteuid() != 0) {
    why = "the tests do not run as root";
    return std::nullopt;
  }
  const passwd* entry = getpwnam(OtherUser::NAME);
  if (entry == nullptr) {
    why = std::string("there is no user ") + OtherUser::NAME + " (scripts/test creates it)";
    return std::nullopt;
  }
  return OtherUser{entry->pw_uid, entry->pw_gid};
}
