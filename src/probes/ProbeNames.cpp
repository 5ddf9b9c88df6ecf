#include "probes/ProbeNames.h"

#include <algorithm>

bool isSameClassName(std::string_view a, std::string_view b) {
  const auto dotted = [](char c) { return c == '/' ? '.' : c; };
  return std::ranges::equal(a, b, {}, dotted, dotted);
}

bool startsWithClassName(std::string_view text, std::string_view className) {
  return isSameClassName(text.substr(0, className.size()), className);
}

bool isSameOrInnerClass(std::string_view className, std::string_view outerClassName) {
  const size_t end = outerClassName.size();
  return startsWithClassName(className, outerClassName) && (className.size() == end || className[end] == '$');
}

RString joinTexts(std::span<const RString> texts, const char* separator) {
  RString joined;
  for (size_t i = 0; i < texts.size(); i++) joined.appendAll(i == 0 ? "" : separator, texts[i]);
  return joined;
}

RString sortedLines(RVectorSafe<RString> texts, const char* label) {
  texts.sort();
  RString lines;
  for (const RString& text : texts) lines.appendAll("\n  ", label, text);
  return lines;
}
