/*
 * Parses a text into filters once, when constructed, and answers both queries by running the same
 * list with a different matcher, so entries and exceptions weigh alike whether a class or a whole
 * method is asked about.
 */
#include "threads/ClassNameFilter.h"

#include "foundation/CommonUtils.h"

ClassNameFilter::ClassNameFilter(const RString& text) {
  RVectorSafe<RString> lines;
  RVector<int> numbers;
  splitConfigFile(&lines, &numbers, text);
  for (int i = 0; i < lines.size(); i++) {
    if (Filter::addInclusiveOrExclusiveFilter(lines[i], myFilters)) {
      myAppliedLines.appendAll(lines[i], '\n');
    } else {
      myPassedOverLines.push(numbers[i]);
    }
  }
}

template <typename Matches>
bool ClassNameFilter::isFiltered(Matches matches) const {
  bool filtered = false;
  for (const auto& filter : myFilters) {
    if (filter->type() == FilterType::Exception) {
      // An exception ends the search at once, while a matching entry does not, since an exception
      // may still follow it.
      if (matches(*filter)) return false;
    } else if (!filtered) {
      filtered = matches(*filter);
    }
  }
  return filtered;
}

bool ClassNameFilter::isFilteredClassName(const RString& className) const {
  return isFiltered([&](const Filter& filter) { return filter.acceptsClass(className); });
}

bool ClassNameFilter::isFilteredMethod(const RString& className, const RString& methodName,
                                       const RString& parameters) const {
  return isFiltered([&](const Filter& filter) { return filter.accept(className, methodName, parameters); });
}
