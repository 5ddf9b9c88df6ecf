/*
 * Decides when cached source lines expire: a lookup drops them once after a redefinition, then
 * again at intervals that grow with the time passed since.
 */
#include "threads/LineCache.h"

#include <algorithm>

#include "platform/Clocks.h"

namespace {

constexpr int64_t SHORTEST_LIFE_NS = 10 * NS_PER_MS;

}  // namespace

void LineCache::onRedefinition() {
  ourLastRedefinitionNs = getTimeNsForTracing();
}

bool LineCache::dropIfExpired(int64_t redefinitionNs) {
  const int64_t nowNs = getTimeNsForTracing();
  const bool isNewer = myDropTimeNs >= redefinitionNs;
  // If the last drop came 40 ms after the redefinition, the lines live 40 ms and expire at 80 ms.
  if (isNewer && nowNs - myDropTimeNs < std::max(myDropTimeNs - redefinitionNs, SHORTEST_LIFE_NS)) return false;
  if (!lines.isEmpty()) lines.clearMap();
  myDropTimeNs = nowNs;
  return true;
}
