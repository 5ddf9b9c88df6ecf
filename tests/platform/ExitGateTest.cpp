/*
 * Drives the exit gate through closing, draining, opening to one thread and opening to all. A
 * Passage held by a test stands for work underway, and JvmExitingException marks a refusal. The
 * gate's state is shared by the whole process, so each test has to reopen it for the next.
 */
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
  // The refused probe shows that the gate is closed, while underway still keeps the closer
  // waiting.
  EXPECT_FALSE(drained);
  underway.reset();
  closer.join();
  EXPECT_TRUE(drained);

  ExitGate::open();
  EXPECT_NO_THROW(const ExitGate::Passage again);
}

bool passes() {
  try {
    const ExitGate::Passage probe;
    return true;
  } catch (const JvmExitingException&) {
    return false;
  }
}

bool passesOnAnotherThread() {
  bool passed = false;
  std::jthread([&] { passed = passes(); }).join();
  return passed;
}

// VMDeath's thread writes the exit snapshot; a capture of any other thread must not outlast the exit.
TEST(ExitGate, OnceTheJvmIsDeadLetsOnlyItsThreadPass) {
  struct Case {
    const char* name;
    bool settled;
  };
  for (const Case& row : {Case{"after settling", true}, Case{"without it, as after Runtime.halt", false}}) {
    SCOPED_TRACE(row.name);
    if (row.settled) {
      ASSERT_TRUE(ExitGate::closeAndDrain(0));
    }
    std::jthread([] {
      ExitGate::openOnlyToThisThread();
      EXPECT_TRUE(passes());
      EXPECT_FALSE(passesOnAnotherThread());
      EXPECT_TRUE(passes());
    }).join();
    // The one thread let through has ended, and the others are still refused until open().
    EXPECT_FALSE(passes());
    ExitGate::open();
    EXPECT_TRUE(passes());
  }
}

TEST(ExitGate, GivesUpOnAPassageThatOutlastsTheLimit) {
  const ExitGate::Passage stuck;
  // This very thread holds the passage, so only the limit can end the wait.
  EXPECT_FALSE(ExitGate::closeAndDrain(3));
  ExitGate::open();
}

}  // namespace
