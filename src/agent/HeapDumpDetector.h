#pragma once

// Waits until the JVM itself writes a heap dump, as it may when it runs out of memory, records that file in the
// "snapshot" table and returns. That may be never, so it needs a thread of its own. Takes ourLock only to record.
void oome_snapshot_detector();
