/*
 * Parses filter specifications and decides which methods get the wall-time flags. A specification
 * becomes a class, a method and a parameter pattern, and a filter accepts a method when all three
 * match. New settings rebuild the process-wide list of wall-time filters and then flag anew each
 * method already in the table; methods added later pass through the same applyFilters(), so both
 * are judged alike. The list and ourAlwaysWallTime have to change together, as they do in
 * reloadFilters().
 */
#include "threads/Filter.h"

#include <algorithm>

#include "db/RMethod.h"
#include "db/StringPool.h"
#include "foundation/CommonUtils.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/SignatureUtil.h"
#include "options/Options.h"
#include "threads/CpuSettings.h"

Filter::List& Filter::ourWallTimeFilters = immortal<Filter::List>(16);

namespace {

std::unique_ptr<const RString> toPattern(const RString& text) {
  // A null pattern matches anything, which spares the common "*" a string and a wildcard match.
  return text == "*" || text == "**" ? nullptr : std::make_unique<const RString>(text);
}

bool matchesPattern(const std::unique_ptr<const RString>& pattern, const char* text) {
  return !pattern || wildcardMatch(pattern->c_str(), text != nullptr ? text : "");
}

template <typename Settings>
RString applySettings(Settings& settings, const RString* givenText, const RString& path, const char* fileName) {
  // A given text wins even if it is empty; the file is read only when the pointer is null.
  const RString text = givenText != nullptr ? *givenText : readConfigFromFile(path, fileName, Settings::DEFAULT_TEXT);
  RString applied = settings.setFromText(text);
  Filter::reloadFilters(settings.wallTimePatterns);
  return applied;
}

struct MethodPattern {
  RString classPattern, methodPattern, parameters, returnType, classAnnotation, methodAnnotation;
};

// Answers why the text is no filter pattern, or an empty text.
RString parseFilterPattern(const RString& text, MethodPattern& out) {
  // A bare class pattern covers all methods of its classes: "java.util.*" is parsed as
  // "java.util.*:*(*)".
  const RString pattern = text.contains(":") ? text : text + ":*(*)";
  return SignatureUtil::parseMethodPattern(pattern, out.classPattern, out.methodPattern, out.parameters, out.returnType,
                                           out.classAnnotation, out.methodAnnotation);
}

}  // namespace

std::unique_ptr<Filter> createFilter(const RString& specification, FilterType type, RString* error) {
  MethodPattern parsed;
  // The error text is written only on failure, and the pointer to it may be null.
  if (RString invalid = parseFilterPattern(specification, parsed); !invalid.isEmpty()) {
    if (error != nullptr) *error = std::move(invalid);
    return nullptr;
  }

  if (ourOptions.isDebug("filters")) {
    Logger::message(concat("filter: type=", static_cast<int>(type), ' ', parsed.classPattern, ' ', parsed.methodPattern,
                           ' ', parsed.parameters));
  }
  return std::make_unique<Filter>(parsed.classPattern, parsed.methodPattern, parsed.parameters, type);
}

// Goes through the same parser as createFilter(), so a pattern accepted here is not dropped later
// by reloadFilters().
bool isFilterPattern(const RString& text) {
  MethodPattern parsed;
  return parseFilterPattern(text, parsed).isEmpty();
}

Filter::Filter(const RString& classPattern, const RString& methodPattern, const RString& parametersPattern,
               FilterType type)
    : myClassPattern(toPattern(classPattern)),
      myMethodPattern(toPattern(methodPattern)),
      myParametersPattern(toPattern(parametersPattern)),
      myType(type) {}

bool Filter::matches(const char* className, const char* methodName, const char* parameters) const {
  return matchesPattern(myClassPattern, className) && matchesPattern(myMethodPattern, methodName) &&
         matchesPattern(myParametersPattern, parameters);
}

bool Filter::acceptsClass(const RString& className) const {
  return matchesPattern(myClassPattern, className.c_str());
}

bool Filter::accept(const RString& className, const RString& methodName, const RString& parameters) const {
  return matches(className.c_str(), methodName.c_str(), parameters.c_str());
}

bool Filter::accept(const MethodRecord& method) const {
  return matches(StringPool::getText(method.myClassNameId), StringPool::getText(method.myNameId),
                 StringPool::getText(method.myParametersId));
}

bool Filter::addInclusiveOrExclusiveFilter(const RString& line, List& out) {
  const bool isException = line.startsWith("+");
  const RString specification = isException ? line.substring(1) : line;
  // A lone "+" names nothing to except and is no filter.
  if (specification.isEmpty()) return false;
  auto filter = createFilter(specification, isException ? FilterType::Exception : FilterType::Entry);
  if (!filter) return false;
  out.push(std::move(filter));
  return true;
}

void Filter::applyFilters(DB* db, MethodRecord* method) {
  notNull(db);
  int flags = 0;
  if (ourAlwaysWallTime) {
    flags = METHOD_WALL_TIME | METHOD_ALWAYS_WALL_TIME;
  } else if (std::ranges::any_of(ourWallTimeFilters, [&](const auto& filter) { return filter->accept(*method); })) {
    flags = METHOD_WALL_TIME;
  }
  // The last argument names the flags to be replaced. The two exclusion flags are among them but
  // never in the new value, so a reload also lifts earlier exclusions.
  RMethod::changeFlags(
      *method, flags,
      METHOD_WALL_TIME | METHOD_ALWAYS_WALL_TIME | METHOD_EXCLUDED_BY_ADAPTIVE_TRACING | METHOD_EXCLUDED_AS_CALLEE);
}

void Filter::reloadFilters(const RVectorSafe<RString>& specifications) {
  ourWallTimeFilters.clear();
  bool onlyStars = true;
  for (const RString& specification : specifications) {
    if (auto filter = createFilter(specification, FilterType::WallTime)) {
      ourWallTimeFilters.push(std::move(filter));
      // Only the exact text "*" counts. A list of just "*" switches the shortcut on; "*" with
      // "a.B" does not, though each method still matches. An empty list leaves this true, hence
      // the second test below.
      onlyStars = onlyStars && specification == "*";
    }
  }
  // Has to be settled before the loop below, in which applyFilters() reads it.
  ourAlwaysWallTime = onlyStars && !ourWallTimeFilters.isEmpty();

  DB& db = requireDB();
  db.myMethodTable.forEachRow([&](int, MethodRecord& method) { applyFilters(&db, &method); });
}

RString readCpuProfilingSettingsAndReloadFilters(CpuMode mode, const RString* text) {
  const StartupSettings& options = ourOptions.settings();
  switch (mode) {
    case CpuMode::CallCounting:
      // The empty list takes the wall-time flags from all methods, so none set by an earlier mode
      // stays behind.
      Filter::reloadFilters({});
      return {};
    case CpuMode::Tracing:
      return applySettings(ourTracingSettings, text, options.tracingSettingsPath, "tracing.txt");
    default:
      return applySettings(ourSamplingSettings, text, options.samplingSettingsPath, "sampling.txt");
  }
}
