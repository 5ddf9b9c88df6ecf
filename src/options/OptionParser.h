#pragma once

#include "foundation/RString.h"
#include "options/AgentState.h"
#include "options/StartupSettings.h"

// Reads the items of the text in order, then checks their combination. Answers the first fault, or nothing: the
// message for a bad value, or the item itself if its key is unknown. What came before a fault stays in effect.
// Only with apply does anything change besides the two arguments: ourStatus, the probes and the environment.
// A fault of one item sets refusedItem, if given, to the item's place among the non-empty ones, from 0.
RString parseOptionItems(const RString& text, StartupSettings& settings, StateWord& capabilities, bool apply,
                         int* refusedItem = nullptr);

// Whether the item is the key of an item with a value, cut before its '=': what jcmd leaves of an argument that is
// not quoted twice.
bool isKeyWithoutValue(const RString& item);
