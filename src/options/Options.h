#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "options/AgentState.h"
#include "options/ProbeActivity.h"
#include "options/StartupSettings.h"

// The start-up options, and what the JVM's own command line says.
// Changed only by the thread that loads the agent, before any callback is enabled; read without a lock afterwards.
class Options {
 public:
  // The defaults for this process.
  Options();
  // The defaults for a command line, the launcher first.
  explicit Options(RVectorSafe<RString> commandLine);

  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  const StartupSettings& settings() const { return mySettings; }

  // The queries by name walk a list: on a hot path, ask once and keep the answer.

  // Whether "debug=<name>" or "debug=all" was given.
  bool isDebug(const char* name) const;
  // Whether the bare flag was given. Here and below the name includes its '_'.
  bool isInternalOption(const char* name) const;
  // The unquoted value of the first "<name>=" item; empty if there is none.
  RString getInternalOption(const char* name) const;
  // The number in the first "<name>=" item; 0 if it holds no int, defaultValue if there is no such item.
  int getInternalInt(const char* name, int defaultValue) const;

  // The file's path under "tmpdir=", else under /tmp. The directory need not exist.
  RString getTempFilePath(const RString& fileName) const;

  // These two look at the parameters after the launcher; the second ignores their case and takes a lower-case text.
  bool containsVMArgument(const char* prefix) const;
  bool containsSubstring(const RString& text) const;

  // Takes the items about the log and the session name and ignores the rest. Comes before the first log line.
  void initializeLogger(const RString& text);
  // Whether the session name that initializeLogger settled holds the name from the command line with U+FFFD for its
  // bytes that are no UTF-8 text, as the snapshots, named through a Java string, would have it in any case.
  bool hasReplacedSessionNameBytes() const {
    return myUsesDerivedSessionName && myDerivedSessionName != myCommandLineName;
  }

  // Makes the text the agent's configuration: this object, both state words, the probe activity modes and the
  // environment of child JVMs. On a bad option tells the user and answers false; nothing is undone.
  bool applyOptions(const RString& text);

  // The first fault in the text, empty if there is none. Changes nothing; any thread.
  // The forced settings play no part, so applyOptions may still refuse the text.
  static RString validateOptions(const RString& text);

  // The first fault in the text, empty if there is none. Without apply, only this object and the given word change.
  // Once per object, or per resetToDefaults. A refused item sets refusedItem, as parseOptionItems does.
  RString parseOptions(const RString& text, StateWord& capabilities, bool apply, int* refusedItem = nullptr);

  // Forgets every option.
  void resetToDefaults();

  // These work on ourProbe2ActivityMode.

  // Adds the probe if it is new, and switches it on.
  static void addProbe(const RString& className);
  static void removeProbe(const RString& className);
  // A plain name is added if it is new; a pattern with '*' only affects the probes already there.
  static void setProbeActivityMode(const RString& nameOrPattern, PROBE_ACTIVITY_MODE mode);
  static void addBuiltInProbes();
  static void removeBuiltInProbes();

 private:
  static void printUsage();

  const RVectorSafe<RString> myCommandLine;
  const RString myCommandLineName;
  const RString myDerivedSessionName;  // myCommandLineName through a Java string
  bool myUsesDerivedSessionName = true;
  StartupSettings mySettings;
};

extern Options& ourOptions;

// Where the user reads about the options: the installed docs/options.md.
RString getOptionsDocumentPath();

// Whether "debug=bci" was given: what is done to classes is then logged in detail.
inline bool shouldDebugBCI() {
  static const bool isOn = ourOptions.isDebug("bci");
  return isOn;
}
