#include "instrument/ClassDiagnostics.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>

#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "options/Options.h"
#include "platform/FileUtils.h"
#include "platform/JavaGlobals.h"

namespace {

constexpr int64_t NS_PER_MS = 1'000'000;

int64_t ourProcessedCount = 0;
int64_t ourInstrumentedCount = 0;
int64_t ourProcessingTimeNs = 0;
int ourDumpCount = 0;

bool logsTotalsAfterEachClass() {
  static const bool isOn = ourOptions.isDebug("bci_times");
  return isOn;
}

bool areTotalsDue(int64_t processed) {
  const int64_t interval = processed < 50'000 ? 1000 : processed < 500'000 ? 5000 : 100'000;
  return logsTotalsAfterEachClass() || processed % interval == 0;
}

}  // namespace

void appendPhasePrefix(RString& text) {
  jvmtiPhase phase{};
  const bool isKnown = ourJVMTI != nullptr && ourJVMTI->GetPhase(&phase) == JVMTI_ERROR_NONE;
  if (!isKnown || phase != JVMTI_PHASE_LIVE) text.appendAll('[', isKnown ? static_cast<int>(phase) : -1, "] ");
}

void logClass(const RString& className, const char* reason) {
  RString line;
  appendPhasePrefix(line);
  line.appendAll(reason, ": ", className);
  Logger::message(line);
}

void verboseMessage(const RString& text) {
  if (shouldDebugBCI()) Logger::message(text);
}

bool logsEachClass() {
  static const bool isOn = logsTotalsAfterEachClass() || shouldDebugBCI();
  return isOn;
}

void countProcessedClass(const RString& dottedName, int64_t elapsedNs, bool isChanged) {
  ourProcessingTimeNs += elapsedNs;
  ourProcessedCount++;
  if (isChanged) ourInstrumentedCount++;

  if (logsEachClass()) {
    RString line;
    appendPhasePrefix(line);
    line.append(dottedName);
    if (elapsedNs >= NS_PER_MS) line.appendAll(' ', elapsedNs / NS_PER_MS, "ms");
    if (!isChanged) line.append(" SAME");
    Logger::message(line);
  }
  if (areTotalsDue(ourProcessedCount)) {
    Logger::messageWithStats(concat("total classes: processed=", ourProcessedCount, " instrumented=",
                                    ourInstrumentedCount, ' ', ourProcessingTimeNs / NS_PER_MS, "ms"));
  }
}

ClassDump::ClassDump(const RString& className, ByteSpan original) {
  static const RString& directory = immortal<RString>(ourOptions.getInternalOption("_dump_classes"));
  if (directory.isEmpty()) return;

  if (RString refusal; !r_mkdirs(directory, &refusal) && (errno == ELOOP || errno == EPERM || !refusal.isEmpty())) {
    static std::atomic<bool> hasWarned = false;
    const RString why = !refusal.isEmpty() ? refusal
                        : errno == ELOOP   ? RString("a link of another user's lies on the way")
                                           : RString("it belongs to another user");
    if (!hasWarned.exchange(true)) {
      Logger::message(concat("warning: debug: cannot dump classes into ", directory, ": ", why));
    }
    return;
  }
  myBasePath = concat(directory, '/', ++ourDumpCount, '_', className.replace('/', '_'));
  write("_before.class", original);
}

void ClassDump::write(const char* suffix, ByteSpan bytes) const {
  if (myBasePath.isEmpty()) return;
  const RString path = myBasePath + suffix;
  // Never through what somebody else may have put at the name: a link, a FIFO, a file of theirs.
  const FileDescriptor file(openOwnRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC));
  if (!file.isOpen() || !writeFully(file.get(), bytes.data(), bytes.size())) {
    Logger::message(concat("warning: debug: cannot dump ", path));
  }
}
