#pragma once

#include "foundation/EmbeddedFile.h"
#include "foundation/RString.h"

// The Java half, as a Java archive.
extern const EmbeddedFile ourCallbackJar;

// The path of a file that holds the Java half, for the boot class path; "_agent_cp" overrides it. Empty, after a
// message to the user, if the file cannot be written.
//
// The file lies in the temporary directory and is shared by all JVMs of a user that run this build. Since its classes
// get every permission, a file that another user could have written or could still change is never used, and since
// running JVMs read it, it is never changed in place. The JVM opens it by name, after this check: a temporary directory
// that another user owns or may write without the sticky bit, or that lies below such a directory, would let them swap
// the file in between, so the start is refused there. In a user namespace, where every user without a number there
// looks the same, only a few directories of the system (/, /tmp, /home and the like) may be of such a user. Where the
// shared name in a sticky directory is another user's file, each user has a file of their own, reused the same way:
// the shared name with -user<uid> before its ".jar", where <uid> is outerUser(): in a user namespace, where every user
// may be root, their number outside.
RString writeCallbackJar();

// Where both names were another user's, writeCallbackJar() leaves the Java half under a name that only this JVM uses;
// this removes it, at the JVM's death, after the Java half's exit work. The JVM keeps the file open from its start, so
// its classes still load. Nothing where the JVM uses a shared name. The thread of the VM's death.
void removeArchiveOfThisJvm();
