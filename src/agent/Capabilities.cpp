/*
 * Works out which JVMTI capabilities the agent asks for and requests them in a single call.
 * readPotentialCapabilities runs first and notes heap sampling in ourCapabilities;
 * requestCapabilities then has chooseCapabilities build the request field by field from that same
 * offer. Small helpers weigh the offer against the options, the JVM's vendor and whether the agent
 * was attached. They log what is given up, and for exception events and thread suspension also set
 * flags in ourCapabilities. If the JVM turns the request down, the start is refused.
 */
#include "agent/Capabilities.h"

#include "agent/StartupResult.h"
#include "options/Options.h"
#include "platform/JavaGlobals.h"

namespace {

// A missing capability is requested all the same: the log names each, and then the one request fails.
bool required(const char* name, bool isOffered) {
  if (!isOffered) Logger::message(concat("error: ", name, ": required capability is not available"));
  return true;
}

// Returns the offer itself, so that a missing capability stays out of the request. Asking for it
// would make the whole AddCapabilities call fail.
bool optional(const char* name, bool isOffered) {
  if (!isOffered) Logger::message(concat(name, ": optional capability is not available"));
  return isOffered;
}

// Capabilities are bit fields, which only a macro can pass by name.
#define REQUIRED(capability) required(#capability, offered.capability)
// Both macros read a variable named offered, so they work only where one is in scope.
#define OPTIONAL(capability) optional(#capability, offered.capability)

// HotSpot offers exception events only while the JVM starts. The attach goes on: the other items still apply.
void tellNoExceptionsAfterAttach() {
  Logger::message(
      "exceptions=on and exceptions=off have no effect: the JVM gives exception events only to an agent loaded at its "
      "start, so exceptions cannot be recorded after an attach. The other options apply.",
      stderr);
}

// Availability is checked first, then the IBM default, then the option. With no option given, IBM
// gets no events and other JVMs do; exceptions=on gets them on IBM as well. The IBM default and
// the option each set a flag of their own, so the reason can be told later.
bool wantsExceptionEvents(const jvmtiCapabilities& offered) {
  const ExceptionMode mode = ourOptions.settings().exceptionMode;
  if (!OPTIONAL(can_generate_exception_events)) {
    // OPTIONAL has already logged the gap. The longer message is only for a user who asked for
    // exceptions explicitly and attached.
    if (isAttached() && mode == ExceptionMode::Enabled) tellNoExceptionsAfterAttach();
    return false;
  }
  if (ourIsIBM && mode == ExceptionMode::NotGiven) {
    ourCapabilities.set(CAP_EXCEPTIONS_OFF_ON_IBM);
    Logger::message(
        "can_generate_exception_events: disabled by default on IBM - specify startup option \"exceptions=on\" or "
        "\"exceptions=off\" to override");
    return false;
  }
  if (mode == ExceptionMode::Disabled) {
    ourCapabilities.set(CAP_EXCEPTIONS_DISABLED_BY_OPTION);
    Logger::message("can_generate_exception_events: explicitly disabled with a startup option");
    return false;
  }
  return true;
}

// Tracing must learn that an exception has unwound the stack. Without the events, a probe tells it.
void doWithoutExceptionEvents() {
  // Reached for every reason to go without: not offered, left off by default on IBM, or disabled
  // by option.
  ourCapabilities.set(CAP_NO_EXCEPTION_EVENTS);
  if (canTraceCpu()) Options::addProbe("com.quorvex.probes.builtin.CpuTracingSupport");
}

// The internal option lifts only the IBM default. It does not help on JRockit with a debugger,
// which is checked before it.
bool wantsLocalVariables(const jvmtiCapabilities& offered) {
  if (!OPTIONAL(can_access_local_variables)) return false;
  if (ourIsJRockit && ourOptions.settings().withDebugger) {
    Logger::message("can_access_local_variables: disabled in JRockit with debugger");
    return false;
  }
  if (ourIsIBM && !ourOptions.isInternalOption("_with_local_vars")) {
    Logger::message(
        "can_access_local_variables: disabled by default on IBM - specify startup option \"_with_local_vars\" to "
        "override");
    return false;
  }
  return true;
}

// Line number tables are keyed by jlocation, which is a bytecode index only in the JVMBCI format.
// If the format is another or cannot be read, the answer is false and the agent does without line
// numbers.
bool locationsAreBytecodeIndexes() {
  jvmtiJlocationFormat format = JVMTI_JLOCATION_OTHER;
  if (const jvmtiError error = ourJVMTI->GetJLocationFormat(&format); error != JVMTI_ERROR_NONE) {
    Logger::message(concat("warning: GetJLocationFormat failed: ", static_cast<int>(error)));
    return false;
  }
  if (format != JVMTI_JLOCATION_JVMBCI) {
    Logger::message(concat("warning: GetJLocationFormat returned ", static_cast<int>(format)));
    return false;
  }
  return true;
}

// Only one agent in a JVM can have this capability, and a debugger cannot do without.
bool wantsSuspend(const jvmtiCapabilities& offered) {
  const bool withDebugger = ourOptions.settings().withDebugger;
  if (offered.can_suspend && !withDebugger) return true;
  // Reached both when the JVM does not offer the capability and when it is left to a debugger;
  // is_debugger in the message tells the two apart.
  Logger::message(concat("can_suspend: optional capability is not available; is_debugger=", withDebugger));
  ourCapabilities.set(CAP_NO_THREAD_SUSPEND);
  return false;
}

// The request starts zeroed, so a capability that is not named here is not asked for. The calls
// also write the log, so their order is the order of its lines.
jvmtiCapabilities chooseCapabilities(const jvmtiCapabilities& offered) {
  jvmtiCapabilities request{};
  request.can_tag_objects = REQUIRED(can_tag_objects);
  request.can_generate_object_free_events = REQUIRED(can_generate_object_free_events);
  request.can_generate_all_class_hook_events = OPTIONAL(can_generate_all_class_hook_events);
  request.can_redefine_classes = REQUIRED(can_redefine_classes);
  request.can_generate_exception_events = wantsExceptionEvents(offered);
  if (!request.can_generate_exception_events) doWithoutExceptionEvents();
  request.can_generate_vm_object_alloc_events = REQUIRED(can_generate_vm_object_alloc_events);
  request.can_access_local_variables = wantsLocalVariables(offered);
  // When locations are not bytecode indexes, the right side is not evaluated, and the log holds
  // only the warning about the format.
  request.can_get_line_numbers = locationsAreBytecodeIndexes() && OPTIONAL(can_get_line_numbers);
  request.can_get_source_file_name = OPTIONAL(can_get_source_file_name);
  request.can_suspend = wantsSuspend(offered);
  // Relies on readPotentialCapabilities having run, since that is what sets CAP_HEAP_SAMPLING from
  // the offer.
  if (hasHeapSampling()) {
    Logger::message("heap_sampling: will be used instead of BCI");
    request.can_generate_sampled_object_alloc_events = true;
  }
  request.can_generate_monitor_events = REQUIRED(can_generate_monitor_events);
  request.can_get_monitor_info = REQUIRED(can_get_monitor_info);
  request.can_set_native_method_prefix = REQUIRED(can_set_native_method_prefix);
  request.can_retransform_classes = REQUIRED(can_retransform_classes);
  // The kernel's ids of the threads that are already running cannot be had, so their time must come from the JVM.
  request.can_get_thread_cpu_time = isAttached() && REQUIRED(can_get_thread_cpu_time);
  return request;
}

}  // namespace

// Needs ourJVMTI, so the main environment must have been created before.
jvmtiCapabilities readPotentialCapabilities() {
  jvmtiCapabilities offered{};
  ourJVMTI->GetPotentialCapabilities(&offered);
  if (offered.can_generate_sampled_object_alloc_events) ourCapabilities.set(CAP_HEAP_SAMPLING);
  Logger::message(hasHeapSampling() ? "heap_sampling: capability is available"
                                    : "heap_sampling: capability is not available");
  return offered;
}

void requestCapabilities(const jvmtiCapabilities& offered) {
  const jvmtiCapabilities request = chooseCapabilities(offered);
  // AddCapabilities grants all or nothing: one bit that the JVM cannot give fails the call and
  // adds none of the others. A missing required capability therefore ends here, with its name
  // already in the log.
  if (const jvmtiError error = ourJVMTI->AddCapabilities(&request); error != JVMTI_ERROR_NONE) {
    refuseStart(StartupResult::MissingCapabilities,
                concat("the JVM does not provide required profiling capabilities (error code=", static_cast<int>(error),
                       ").\n\n"
                       "Most likely, you have configured JVM to use a garbage collector that does not support heap "
                       "profiling.\n"
                       "Please examine specified JVM options. Using default garbage collector will solve the "
                       "problem.\n"));
  }
}
