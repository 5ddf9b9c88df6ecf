#pragma once

#include "foundation/EmbeddedFile.h"

// The class file of com/quorvex/runtime/Callback, byte for byte the one that the JVM loads from the support archive.
extern const EmbeddedFile ourCallbackBytecode;
