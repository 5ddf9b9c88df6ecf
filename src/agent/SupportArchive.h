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
// running JVMs read it, it is never changed in place.
RString writeCallbackJar();
