#pragma once

#include "foundation/RString.h"
#include "threads/Filter.h"

// Says which classes and methods to leave alone. Each line of its text is a filter specification; one that begins with
// '+' is an exception, which wins wherever it stands. Class names are dotted. Immutable, so any thread may ask.
class ClassNameFilter {
 public:
  explicit ClassNameFilter(const RString& text);

  // Looks only at the class patterns.
  bool isFilteredClassName(const RString& className) const;
  bool isFilteredMethod(const RString& className, const RString& methodName, const RString& parameters) const;

 private:
  template <typename Matches>
  bool isFiltered(Matches matches) const;

  Filter::List myFilters;
};
