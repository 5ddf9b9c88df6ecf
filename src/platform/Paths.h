#pragma once

#include "foundation/RString.h"

// The places the agent works with, and the environment. Any thread. Nothing is cached, created or normalised;
// an answer that cannot be had is empty.

// As it was given to the dynamic loader, so possibly relative.
RString getAgentLibraryPath();

// The installed document: docs/<name> beside the library's directory, 64 or 32; for a library in a build tree, the
// document in the sources above it. Empty where no such file exists: a relative path would name one below the user's
// working directory.
RString getInstalledDocumentPath(const RString& libraryPath, const RString& name);

// QUORVEX_HOME, else the user's entry in the password database. HOME is not consulted, except inside a user namespace,
// where the database is the host's and its entry for the number that the user has there is somebody else's.
RString getUserHome();

// <home>/.mirevantor/<name>
RString getFilePathInAppSettings(const RString& name);

// <directory>/<name>; an empty directory stands for /tmp.
RString getTempFilePath(const RString& directory, const RString& name);

RString r_getcwd();

// Empty for a variable that is not set.
RString r_getenv(const RString& name);
// Logs the assignment, then replaces any earlier value.
void r_setenv(const RString& name, const RString& value);
