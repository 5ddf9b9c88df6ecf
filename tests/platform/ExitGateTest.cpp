#include "platform/ExitGate.h"

#include <gmock/gmock.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/JvmtiUtils.h"

namespace {

TEST(ExitGate, RefusesPassagesWhileClosedAndLetsThoseUnderwayFinish) {
  std::optional<ExitGate::Passage> underway;
  underway.emplace();
  std::atomic<bool> drained = false;
  std::jthread closer([&] { drained = ExitGate::closeAndDrain(5000); });
  while (true) {
    try {
      const ExitGate::Passage probe;
    } catch (const JvmExitingException&) {
      break;  // closed
    }
    std::this_thread::yield();
  }
  EXPECT_FALSE(drained);
  underway.reset();
  closer.join();
  EXPECT_TRUE(drained);

  ExitGate::open();
  EXPECT_NO_THROW(const ExitGate::Passage again);
}

TEST(ExitGate, GivesUpOnAPassageThatOutlastsTheLimit) {
  const ExitGate::Passage stuck;
  EXPECT_FALSE(ExitGate::closeAndDrain(3));
  ExitGate::open();
}

}  // namespace
