#pragma once

// Makes ourObjectEnumerator and fills ourRecordingHooks. Runs while the agent loads, before any event is enabled; a
// later call changes nothing.
void installRecorders();
