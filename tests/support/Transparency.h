#pragma once

#include "support/RealClasses.h"
#include "support/Snapshot.h"

// Two large checks that instrumentation changes nothing. Each runs a program in the given JVM, which the caller has
// given its agent, and in a plain one, both under -Xverify:all, and returns what differs.
//
// A `wrapper` is a main class with its arguments, which prepares something and then runs the main class and arguments
// that follow. Both checks pass if nothing was instrumented, so count the methods as well:
//
//   Jvm jvm;
//   EXPECT_THAT(sweepDifferences(jvm.agent("onexit=snapshot"), jdkSweep(), {"weaving.WithProbes", "..."}), IsEmpty());
//   EXPECT_GT(countMethods(snapshotOf(jvm), METHOD_WOVEN_BY_PROBE, "java."), 1000);

// The classes to link: some ten thousand each, or fewer under emulation.
ClassSources jdkSweep();
ClassSources librarySweep();

std::vector<std::string> sweepDifferences(Jvm& jvm, const ClassSources& sources, const Jvm::Arguments& wrapper = {});

// Has javac compile Java sources of this project, and compares the class files.
std::vector<std::string> javacDifferences(Jvm& jvm, const Jvm::Arguments& wrapper = {});

// The methods that have all of these flags, in the classes whose dotted names begin so.
int countMethods(const Snapshot& snapshot, int flags, std::string_view classPrefix = "");
