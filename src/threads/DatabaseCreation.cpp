/*
 * Installs the database if there is none yet and fills it with its first threads and properties
 * and the line-number method, all under ourLock. The installation has to come first, as the
 * helpers write through ourDB. The method hook is set before the line-number method is looked up,
 * so that Filter sees that method too. The texts taken from the options are written on each call.
 */
#include "threads/DatabaseCreation.h"

#include "db/RMethod.h"
#include "db/StringPool.h"
#include "foundation/Logger.h"
#include "options/Options.h"
#include "platform/Clocks.h"
#include "platform/ProcessInfo.h"
#include "threads/Filter.h"
#include "threads/ThreadInfo.h"

namespace {

// Rows 1 to 6 of the properties, which the Java half sets by row index.
constexpr const char* TELEMETRY_PROPERTIES[] = {
    "telec.non.heap.memory.max.kb",     "telec.unloaded.class.count", "telec.peak.thread.count",
    "telec.total.started.thread.count", "telec.deadlock.found",       "telec.heap.memory.max.kb",
};

ThreadInfo* createPseudoThread(const char* name) {
  auto* thread = new ThreadInfo(name, "", 0, 0, {}, false);
  thread->applyThreadNameToDB(ourDB);
  return thread;
}

void createPseudoThreads(const LockHolder& lock) {
  ourOldestFinishedThreads = createPseudoThread("<Oldest finished threads>");
  ourVMStartThread = createPseudoThread("VM Start");
  ourUnknownAllocatorThread = createPseudoThread("<Thread could not be retrieved>");
  ourThreadUnknown = createPseudoThread("<unknown>");
  // The thread for the oldest finished ones gets a name in the database but is not started.
  for (ThreadInfo* thread : {ourVMStartThread, ourUnknownAllocatorThread, ourThreadUnknown})
    thread->onThreadStart(lock);
}

void setTextProperty(const char* name, const RString& text) {
  // The property holds the text's id in the string pool, not the text.
  ourDB->setProperty(name, StringPool::getStrIDImpl(text));
}

RString getCommandLineText() {
  RVectorSafe<RString> parameters;
  getCommandLineParameters(&parameters);
  RString text;
  for (const RString& parameter : parameters) text.appendAll(text.isEmpty() ? "" : "\n", parameter);
  return text;
}

void setProcessProperties() {
  // Has to stay ahead of the other properties and in array order, for these to keep rows 1 to 6.
  for (const char* name : TELEMETRY_PROPERTIES) ourDB->setProperty(name, 0);
  const int64_t memoryBytes = getSystemPhysicalMemorySize();
  // A shift by 20 turns bytes into megabytes, 8589934592 into 8192; -1 says that the size is not
  // known.
  ourDB->setProperty("qv.system.physical.memory.mb", memoryBytes > 0 ? static_cast<int>(memoryBytes >> 20) : -1);
  setTextProperty("zfx.vm.starttime", concat(getCurrentTimeMs()));
  setTextProperty("zfx.command.line", getCommandLineText());
}

}  // namespace

void createAndInitializeDB(int telemetryLimit) {
  const LockHolder lock(&ourLock);
  if (ourDB == nullptr) {
    DB::install(new DB(telemetryLimit));
    RMethod::ourOnMethodAdded = &Filter::applyFilters;
    createPseudoThreads(lock);
    setProcessProperties();
    ownLineNumberMethod = RMethod::getByName("own", "<<own>>", "()", "void", "", false);
    Logger::message(concat("line_method: ", ownLineNumberMethod));
  }

  ourDB->mySessionName = ourOptions.settings().sessionName;
  ourDB->mySnapshotNameFormat = ourOptions.settings().snapshotNameFormat;
  setTextProperty("zfx.ide_project_name", ourOptions.getInternalOption("_ide_project_name"));
}
