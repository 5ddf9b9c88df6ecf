#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "options/AgentState.h"

enum class ExceptionMode {
  NotGiven,  // the load sequence decides by the kind of JVM
  Enabled,   // the JVM's exception events are requested, whether or not they are recorded from the start
  Disabled,  // they are not requested
};

constexpr int PORT_NOT_GIVEN = -1;

// Everything that the option text decides, with its defaults. docs/options.md describes the keys.
struct StartupSettings {
  RString optionText;  // as it was applied; child JVMs get the same
  RString sessionName;
  RString snapshotNameFormat = "{sessionname}-{date}";

  // What is recorded from the start.
  bool sampling = false;
  bool tracing = false;
  bool monitors = false;
  AllocationMode allocationStartMode = AllocationMode::None;
  int allocationRecordEach = 10;
  int allocationSizeLimit = 4096;

  bool namesProbes = false;  // a "probe_on=" or "probe_auto=" item
  bool snapshotOnExit = false;
  RString periodicTriggers;  // trigger text that goes in front of the triggers file

  bool nativeWrappingOff = false;
  bool oomeDumperOff = false;
  bool withDebugger = false;
  ExceptionMode exceptionMode = ExceptionMode::NotGiven;
  int jbossDelayMs = 0;

  int probeTableLengthLimit = 100000;
  int deadThreadLimit = 50;
  int telemetryPeriodMs = 1000;
  int telemetryLimit = 3600;  // seconds while the items are read, then points; at least 1

  RString host = "localhost";
  int minPort = PORT_NOT_GIVEN;
  int maxPort = PORT_NOT_GIVEN;
  int idePort = PORT_NOT_GIVEN;

  // Empty when not given.
  RString snapshotDirectory;  // "dir="
  RString profilerDirectory;
  RString tempDirectory;
  RString samplingSettingsPath;
  RString tracingSettingsPath;
  RString triggersPath;

  bool debugAll = false;
  RVectorSafe<RString> debugSwitches;
  RVectorSafe<RString> internalOptions;  // whole items, with the '_' and any value

  // What the user must hear of values that were taken as they stand, or passed over; each without "warning: ".
  RVectorSafe<RString> warnings;
};
