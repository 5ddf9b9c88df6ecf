#pragma once

#include <optional>
#include <string_view>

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
  // a child gets this JVM's whole option text, behind MERGED_OPTIONS_MARK.
  static void setJavaToolOptionsWithAgent();
  static void setJavaToolOptionsWithoutAgent();

  // Appends "LD_LIBRARY_PATH", the two directories, "JAVA_TOOL_OPTIONS", the agent's item: what a process needs in
  // its environment to load the agent. The values hold the agent's part only.
  static void fillEnvironmentKeysAndValues(RVectorSafe<RString>& out);

  // The first item of the agent's argument that this JVM hands to its children. Their argument is then the whole
  // option text already, ZFX_STARTUP_OPTIONS_PRE and _POST included, and the environment's texts are not added again;
  // so those variables stay as the user set them, for the program and for a child that loads the agent by its own
  // command line.
  static constexpr std::string_view MERGED_OPTIONS_MARK = "_merged";

  // The option text that follows the mark; nullopt if the argument does not begin with it.
  static std::optional<RString> mergedOptionsOf(const RString& argument);

  // Lets the set-up run again. Only while the agent loads.
  static void forgetSetUp();

 private:
  static bool ourIsSetUp;
  static RString& ourJavaToolOptionsWithoutAgent;
};
