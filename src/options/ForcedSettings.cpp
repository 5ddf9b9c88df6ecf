#include "options/ForcedSettings.h"

#include "options/Mirevantor.h"

void applyForcedSettings(StartupSettings& settings, StateWord& capabilities) {
  capabilities.clear(CAP_CPU_TRACING | CAP_ALLOCATION_INSTRUMENTATION);
  settings.nativeWrappingOff = true;
  settings.exceptionMode = ExceptionMode::Disabled;
  ourStatus.clear(STATUS_STACK_TELEMETRY | STATUS_EXCEPTION_TELEMETRY);

  Mirevantor::setJavaToolOptionsWithAgent();

  settings.oomeDumperOff = true;
  settings.snapshotOnExit = false;
  settings.monitors = false;
  settings.sampling = false;
}
