/*
 * Stores one measurement as a telemetry point: constants become properties, the fixed values get
 * the current uptime, and key and value pairs follow them. Thread states are sampled into the same
 * point if stack telemetry is on.
 */
#include "recording/Telemetry.h"

#include "db/DB.h"
#include "options/AgentState.h"
#include "platform/UptimeProvider.h"
#include "threads/JavaSampling.h"

namespace {

constexpr int MS_PER_UPTIME_UNIT = 100;

}  // namespace

bool TelemetryMeasurement::isWellFormed() const {
  return values.size() == TelemetryRecord::FIXED_VALUE_COUNT && keys.size() == keyValues.size();
}

void storeTelemetryPoint(const LockHolder& lock, JNIEnv* env, const TelemetryMeasurement& measurement) {
  DB& db = requireDB();
  for (int row = 1; row < measurement.constants.size(); row++) {
    db.setPropertyByRecordIndex(row, measurement.constants[row]);
  }

  TelemetryRecord& point = db.myTelemetryTable.add();
  point.myValues = measurement.values;
  point.myValues[TelemetryRecord::UPTIME_VALUE] =
      static_cast<int>(ourUptimeProvider.getUptimeMs() / MS_PER_UPTIME_UNIT);
  // A key of 0 ends the pairs early. Keys 5, 8, 0 with values 1, 2, 9 append 5, 1, 8, 2.
  for (int i = 0; i < measurement.keys.size() && measurement.keys[i] != 0; i++) {
    point.myValues.push(measurement.keys[i]);
    point.myValues.push(measurement.keyValues[i]);
  }

  point.myHasThreadStates = isStackTelemetryOn();
  if (point.myHasThreadStates) sampleThreadStatesJVMTI(lock, env, &point);
}
