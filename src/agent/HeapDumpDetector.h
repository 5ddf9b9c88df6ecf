#pragma once

#include <jni.h>

#include <span>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// Waits until the JVM itself writes a heap dump, as it may when it runs out of memory, records that file in the
// "snapshot" table and returns. That may be never, so it needs a thread of its own. Takes ourLock only to record.
// Only a regular file of the JVM's user, written since the JVM started, counts as its dump.
void oome_snapshot_detector(JNIEnv* env);

// The files that the JVM's first heap dump may go to, absolute, by HotSpot's rules for the arguments in the order in
// which the JVM read them (the last -XX:HeapDumpPath= and -XX:HeapDumpGzipLevel= count):
// - no path, or an empty one: java_pid<pid>.hprof in the working directory;
// - a path that names a directory when the JVM dumps: java_pid<pid>.hprof in it; any other path: that file;
// - the name ends in .hprof.gz instead when the dump is compressed;
// - newer JVMs (25, not 17) read "%p" in the path as the process id and "%%" as '%', and older ones take the path as
//   written; both forms are given, so that the answer holds for either.
// Each later dump of the JVM appends ".1", ".2" ... to the first one's file.
RVectorSafe<RString> findHeapDumpFiles(std::span<const RString> jvmArguments, const RString& workingDirectory, int pid);
