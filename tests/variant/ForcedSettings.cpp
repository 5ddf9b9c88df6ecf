// Stands in for the forced settings in the test build of the library, so that tests can reach what the shipped
// library keeps switched off. ZFX_TEST_ENABLE is a comma list of:
//   tracing  CPU tracing and call counting
//   alloc    allocation recording through bytecode, in place of the JVM's heap sampling
//   wrap     wrapping of native methods
// Without the variable, this build behaves like the shipped one.

#include "options/ForcedSettings.h"

#include <algorithm>

#include "options/Mirevantor.h"
#include "options/OptionValues.h"
#include "platform/Paths.h"

namespace {

bool isEnabled(const char* feature) {
  return std::ranges::any_of(splitOptionItems(r_getenv("ZFX_TEST_ENABLE")),
                             [&](const RString& item) { return item == feature; });
}

}  // namespace

void applyForcedSettings(StartupSettings& settings, StateWord& capabilities) {
  if (!isEnabled("tracing")) {
    capabilities.clear(CAP_CPU_TRACING);
  }
  capabilities.clear(isEnabled("alloc") ? CAP_HEAP_SAMPLING : CAP_ALLOCATION_INSTRUMENTATION);
  if (!isEnabled("wrap")) {
    settings.nativeWrappingOff = true;
  }

  settings.exceptionMode = ExceptionMode::Disabled;
  settings.oomeDumperOff = true;
  ourStatus.clear(STATUS_STACK_TELEMETRY | STATUS_EXCEPTION_TELEMETRY);
  Mirevantor::setJavaToolOptionsWithAgent();
}
