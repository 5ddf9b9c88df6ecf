#include "platform/AgentSleep.h"

#include "platform/Clocks.h"
#include "platform/JavaGlobals.h"

namespace {

// False if the JVM refuses, as it may once it is exiting.
bool waitInJvm(int ms) {
  // One for each thread, so that a suspended sleeper holds up no other. Agent threads last as long as the process.
  thread_local jrawMonitorID monitor = nullptr;
  if (monitor == nullptr && ourJVMTI->CreateRawMonitor("ZFXAgent-Sleep", &monitor) != JVMTI_ERROR_NONE) return false;
  if (ourJVMTI->RawMonitorEnter(monitor) != JVMTI_ERROR_NONE) return false;
  const jvmtiError result = ourJVMTI->RawMonitorWait(monitor, ms);
  ourJVMTI->RawMonitorExit(monitor);
  return result == JVMTI_ERROR_NONE;
}

}  // namespace

void sleepOnAgentThread(int ms) {
  // To JVMTI a wait of 0 ms has no end.
  if (ms > 0 && !waitInJvm(ms)) r_sleep_ms(ms);
}
