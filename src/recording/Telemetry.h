#pragma once

#include <jni.h>

#include "foundation/RLock.h"
#include "foundation/RVector.h"

// One measurement by the Java half. What the numbers mean is between it and the readers of the tables.
struct TelemetryMeasurement {
  RVector<int> constants;  // values of "properties", by row; there is no row 0
  RVector<int> values;     // TelemetryRecord::FIXED_VALUE_COUNT of them
  RVector<int> keys;       // a key of 0 ends the pairs
  RVector<int> keyValues;  // one per key

  bool isWellFormed() const;
};

// Updates the constants and adds a point to "tele", with the uptime and, under stack telemetry, the state of every
// thread. The measurement must be well formed.
void storeTelemetryPoint(const LockHolder&, JNIEnv* env, const TelemetryMeasurement& measurement);
