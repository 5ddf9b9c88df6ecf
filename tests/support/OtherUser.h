#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// An unprivileged local user that tests can act as, for what another user of the machine could do to a shared
// directory. scripts/test creates it when it runs as root; elsewhere tests that need it skip.
struct OtherUser {
  static constexpr const char* NAME = "mirevantor-peer";

  uid_t uid = 0;
  gid_t gid = 0;

  // The command prefix that runs a program as this user, such as a JVM launcher: setpriv with no supplementary groups.
  std::vector<std::string> launcher() const;
};

// The user, when this process runs as root and the user exists; nullopt otherwise, with the reason in `why`.
std::optional<OtherUser> otherUser(std::string& why);

// Skips the test when there is no other user to act as.
#define REQUIRE_OTHER_USER(user)                                                     \
  std::string user##Missing;                                                         \
  const std::optional<OtherUser> user##Found = otherUser(user##Missing);             \
  if (!user##Found) GTEST_SKIP() << "cannot act as another user: " << user##Missing; \
  const OtherUser& user = *user##Found
