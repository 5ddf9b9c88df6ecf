#pragma once

#include <memory>

#include "db/DB.h"
#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "foundation/Relaxed.h"
#include "options/AgentState.h"

enum class FilterType { WallTime = 1, Entry, Exception };

// Selects methods by wildcard patterns for the dotted class name, the method name and the parameter list. Immutable.
class Filter {
 public:
  using List = RVector<std::unique_ptr<Filter>>;

  Filter(const RString& classPattern, const RString& methodPattern, const RString& parametersPattern, FilterType type);

  FilterType type() const { return myType; }

  bool acceptsClass(const RString& className) const;
  bool accept(const RString& className, const RString& methodName, const RString& parameters) const;
  // Needs ourLock.
  bool accept(const MethodRecord& method) const;

  // Appends an Entry filter for the line, or an Exception filter if it begins with '+'. False, appending nothing, for
  // a line that is no filter specification.
  static bool addInclusiveOrExclusiveFilter(const RString& line, List& out);

  // ---- The wall-time filters decide which methods are measured in elapsed time instead of CPU time.

  // Whether the only filter is "*". Any thread may read it.
  static inline constinit Relaxed<bool> ourAlwaysWallTime = false;

  // The clock of a method. Any thread.
  static bool isWallTime(int method) { return ourAlwaysWallTime || methodHasFlag(method, METHOD_WALL_TIME); }

  // Sets the method's wall-time flags by the filters and lifts its adaptive exclusion. Needs ourLock.
  static void applyFilters(DB* db, MethodRecord* method);
  // Replaces the filters and applies them to every method. A specification that is no filter is passed over: the
  // settings that give them have told of such lines already. Needs ourLock.
  static void reloadFilters(const RVectorSafe<RString>& specifications);

 private:
  bool matches(const char* className, const char* methodName, const char* parameters) const;

  static List& ourWallTimeFilters;

  // Null matches everything.
  const std::unique_ptr<const RString> myClassPattern;
  const std::unique_ptr<const RString> myMethodPattern;
  const std::unique_ptr<const RString> myParametersPattern;
  const FilterType myType;
};

// From "<class>:<method>(<parameters>)", or "<class>" for all its methods. Null if that is invalid, with the reason
// in `error` where given. Logs nothing of the line itself, which may come from any file that the user can read.
std::unique_ptr<Filter> createFilter(const RString& specification, FilterType type, RString* error = nullptr);
// Whether createFilter would make one of it. Logs nothing.
bool isFilterPattern(const RString& text);

// Applies a settings text to the settings of the mode and to the wall-time filters, and answers the lines of it that
// were applied. A null text stands for the mode's settings file. Call counting has no settings and no filters. Needs
// ourLock.
RString readCpuProfilingSettingsAndReloadFilters(CpuMode mode, const RString* text);
