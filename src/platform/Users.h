#pragma once

#include <sys/types.h>

#include "foundation/RString.h"

struct UserEntry {
  RString name;
  RString home;
};

// From the password database; both texts are empty if it has no such user. Any thread.
UserEntry findUser(uid_t uid);

// Whether the process runs in a user namespace that does not map every user to itself, as build sandboxes make.
bool isInUserNamespace();

// Inside a user namespace of its own, which build sandboxes make, the owners that have no number there show as the
// kernel's overflow user: the host's root and every other user alike, so that / and /tmp are that user's too. Whether
// `uid` is that user inside such a namespace; always false outside one, where the number is an ordinary user's.
bool isUnmappedUser(uid_t uid);

// The effective user's number in the user namespace above this one, as the namespace's map gives it: the host's own
// number for the user who made the namespace, unless namespaces are nested. Names and keys that users share with the
// host are made from it, since inside a namespace made with --map-root-user every user is root. The effective user
// itself outside a namespace, and where the map gives it no number (a namespace that maps nobody). Any thread.
uid_t outerUser();

// Whether `uid` is the effective user's. In a user namespace that maps no user at all (unshare -U without a map) the
// effective user is the overflow user too, and so is the owner of every file: none of them is known to be ours.
bool isOwnUser(uid_t uid);

// The directories of the system itself that hold temporary files and homes, and those on their way: /, /tmp, /var,
// /var/tmp, /dev, /dev/shm, /run, /run/user and /home. Only root makes them, so an owner of these that shows as the
// overflow user is the host's root.
bool isSystemDirectory(const RString& path);
