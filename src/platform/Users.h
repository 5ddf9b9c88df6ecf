#pragma once

#include <sys/types.h>

#include "foundation/RString.h"

struct UserEntry {
  RString name;
  RString home;
};

// From the password database; both texts are empty if it has no such user. Any thread.
UserEntry findUser(uid_t uid);
