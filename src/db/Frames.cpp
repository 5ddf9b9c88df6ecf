#include "db/Frames.h"

#include "db/CodePointStorage.h"
#include "db/DB.h"

namespace {

bool isProbeCallback(const FrameRecord& frame) {
  const MethodRecord* method = ourMethodTable->findRow(CodePointStorage::decode(frame.myKey).method);
  return method != nullptr && method->hasFlag(METHOD_PROBE_CALLBACK);
}

// The first frame, from this one upwards, that is a probe callback or that is none; 0 if there is no such frame.
int findFrame(int frame, bool wantsCallback) {
  while (frame >= 1) {
    const FrameRecord& row = ourFrameTable->getRow(frame);
    if (isProbeCallback(row) == wantsCallback) return frame;
    frame = row.myParent;
  }
  return 0;
}

}  // namespace

int findInstrumentedMethod(int frame) {
  if (frame < 1) return 0;
  const int callback = findFrame(frame, true);
  return callback != 0 ? findFrame(callback, false) : frame;
}
