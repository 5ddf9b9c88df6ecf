#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"

// The environment that makes child JVMs load the agent with this JVM's options.
//
// Children find the library by name through LD_LIBRARY_PATH, so that each gets the one of its own word size. That needs
// the layout <any>/32/libmirevantor.so and <any>/64/libmirevantor.so. Where one width is missing, the inert library
// of that width beside this one (<own directory>/inert) takes its place, so that such a child runs without the agent.
// If the library was loaded from elsewhere, the log says so and every operation here does nothing.
//
// The set-up runs while the options are applied. After that any thread may call; the later of two writes wins.
class Mirevantor {
 public:
  Mirevantor() = delete;

  // The set-up: remembers JAVA_TOOL_OPTIONS without the agent's own items, and puts the library's directories in
  // front of LD_LIBRARY_PATH. Only the first call does anything; the operations below make it themselves.
  static void initializeEnvironmentVariables();
  static void initializeEnvironmentVariables(const RString& libraryPath);

  // Both start from the remembered value, so they may be called in any order and any number of times. With the agent,
  // a child gets this JVM's whole option text, and ZFX_STARTUP_OPTIONS_PRE and _POST are emptied, as that text holds
  // them already; without it, they are given back.
  static void setJavaToolOptionsWithAgent();
  static void setJavaToolOptionsWithoutAgent();

  // Appends name, value, name, value...: what a process needs in its environment to load the agent.
  // The values hold the agent's part only; the option texts of the environment are empty, as the agent's item holds
  // them.
  static void fillEnvironmentKeysAndValues(RVectorSafe<RString>& out);

  // Lets the set-up run again. Only while the agent loads.
  static void forgetSetUp();

 private:
  static bool ourIsSetUp;
  static RString& ourJavaToolOptionsWithoutAgent;
  // ZFX_STARTUP_OPTIONS_PRE and _POST as the set-up found them.
  static RString& ourOptionsBeforeArgument;
  static RString& ourOptionsAfterArgument;
};
