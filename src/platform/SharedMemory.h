#pragma once

// Attaches a System V segment for the rest of the process, creating it for all users if it is absent. Null on
// failure; each kind of failure is logged once for a key. Any thread.
void* createSharedMemoryUnix(int key, unsigned int size);
