#pragma once

#include "foundation/CommonUtils.h"
#include "foundation/RString.h"
#include "threads/Filter.h"

// Says which classes and methods to leave alone. Each line of its text is a filter specification; one that begins with
// '+' is an exception, which wins wherever it stands. Class names are dotted. Immutable, so any thread may ask.
class ClassNameFilter {
 public:
  explicit ClassNameFilter(const RString& text);

  // The lines of the text that are filters, each ended by '\n', and the numbers of those that are none, counted from
  // 1: what may be logged of a text, which may be any file that the user can read.
  const RString& appliedLines() const { return myAppliedLines; }
  const RVector<int>& passedOverLines() const { return myPassedOverLines; }
  RString describePassedOverLines() const { return describeLineNumbers(myPassedOverLines); }

  // Looks only at the class patterns.
  bool isFilteredClassName(const RString& className) const;
  bool isFilteredMethod(const RString& className, const RString& methodName, const RString& parameters) const;

 private:
  template <typename Matches>
  bool isFiltered(Matches matches) const;

  Filter::List myFilters;
  RString myAppliedLines;
  RVector<int> myPassedOverLines;
};
