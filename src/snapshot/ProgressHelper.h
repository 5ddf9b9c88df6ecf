#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/Progress.h"

// Turns the objects or values that a heap walk counts into percentages, dividing only once per percent.
class ProgressHelper {
 public:
  explicit ProgressHelper(Progress& progress) : myProgress(progress) {}

  // Ticks beyond the expected total report nothing.
  void beginPass(int fromPercent, int toPercent, int64_t total) {
    myFromPercent = fromPercent;
    myToPercent = toPercent;
    myTotal = total;
    myCount = 0;
    myStep = std::max<int64_t>(total / (toPercent - fromPercent), 1);
    myNextCount = myStep;
    myProgress.updateProgress(fromPercent);
  }

  void tick() {
    if (++myCount < myNextCount || myCount > myTotal) return;
    myProgress.updateProgress(myFromPercent + static_cast<int>(myCount * (myToPercent - myFromPercent) / myTotal));
    myNextCount += myStep;
  }

 private:
  Progress& myProgress;
  int myFromPercent = 0;
  int myToPercent = 0;
  int64_t myTotal = 0;
  int64_t myCount = 0;
  int64_t myStep = 1;
  int64_t myNextCount = 1;
};
