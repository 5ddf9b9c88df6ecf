#include "foundation/LogHeader.h"

#include <sys/utsname.h>

#include "foundation/Version.h"
#include "platform/Clocks.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"

namespace {

RString commandLineWithEachArgumentAfter(const char* separator) {
  RVectorSafe<RString> arguments;
  getCommandLineParameters(&arguments);
  RString text;
  for (const RString& argument : arguments) {
    text.appendAll(separator, argument);
  }
  return text;
}

RString describeKernel() {
  utsname system{};  // the fields stay empty if the call fails
  uname(&system);
  return concat("uname:\n  sysname: ", system.sysname, "\n  release: ", system.release, "\n  version: ", system.version,
                "\n  machine: ", system.machine);
}

}  // namespace

RVectorSafe<RString> getLogHeaderFacts(bool withProcessListing) {
  RVectorSafe<RString> facts;
  facts.push(concat("Command line:", commandLineWithEachArgumentAfter("\n  ")));
  facts.push(concat("Executable: ", getExecutablePath(r_getpid())));
  facts.push(describeKernel());
  facts.push(concat("Linux; ", PLATFORM_NAME, IS_64_BIT_PROCESS ? "; 64-bit process" : "; 32-bit process"));
  facts.push(concat("Today is ", getCurrentDateAsYYYYMMDD()));
  facts.push(concat("full_build_stamp: ", DOTTED_VERSION, ' ', getBuildStamp()));
  facts.push(concat("Agent library path: ", getAgentLibraryPath()));
  if (withProcessListing) {
    facts.push(getDebugPSMessage());
  }
  facts.push(concat("getTimeNsInfo: \"", getTimeNsInfo(), '"'));
  return facts;
}

RString getDebugPSMessage() {
  return concat("DebugPS: PID=", r_getpid(), "\n* ", r_getpid(), commandLineWithEachArgumentAfter(" "), '\n');
}
