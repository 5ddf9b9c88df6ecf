/*
 * Matches wildcards, replaces text, and reads and splits configuration files. A settings text
 * comes from readConfigFromFile, and splitConfigFile turns such a text into trimmed lines, on
 * request with their line numbers. The describe functions put those numbers into a short form for
 * messages.
 */
#include "foundation/CommonUtils.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "foundation/ErrorTexts.h"
#include "foundation/Failure.h"
#include "foundation/Logger.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"

namespace {

// Only the latest '*' is ever retried: whatever an earlier one could swallow, the later one can as well.
template <typename Char>
bool matches(const Char* pattern, const Char* text) {
  // Decided before the text is touched.
  if (pattern == nullptr) {
    return true;
  }
  const Char* patternAfterStar = nullptr;
  const Char* textAfterStar = nullptr;
  while (*text != 0) {
    // Tested before equality, so a '*' in the pattern is a wildcard even where the text has a '*'
    // too.
    if (*pattern == '*') {
      patternAfterStar = ++pattern;
      textAfterStar = text;
      if (*pattern == 0) {
        return true;
      }
    } else if (*pattern == *text) {
      ++pattern;
      ++text;
    } else if (patternAfterStar != nullptr) {
      // Lets the latest star swallow one more character and starts again behind it. For "*ab" and
      // "aab", the star first takes nothing and 'b' fails against the second 'a'; then it takes
      // one 'a' and "ab" matches.
      pattern = patternAfterStar;
      text = ++textAfterStar;
    } else {
      return false;
    }
  }
  // The text is used up, so what is left of the pattern may only be stars: "a**" matches "a", but
  // "a*b" does not.
  while (*pattern == '*') {
    ++pattern;
  }
  return *pattern == 0;
}

}  // namespace

bool wildcardMatch(const char* pattern, const char* text) {
  return matches(pattern, text);
}

bool wildcardMatchRS(const RString& pattern, const RString& text) {
  return matches(pattern.c_str(), text.c_str());
}

bool wildcardMatchW(const wchar_t* pattern, const wchar_t* text) {
  return matches(pattern, text);
}

RString replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty text would be found at position 0 each time, and the loop would not end.
  R_ASSERT(!from.empty());
  RString result;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
    result.appendAll(text.substr(0, at), to);
    // The search goes on behind the match and never looks into the replacement: "aaa" with "aa"
    // replaced by "b" gives "ba".
    text.remove_prefix(at + from.size());
  }
  result.append(text);
  return result;
}

RString readConfigFromFile(const RString& explicitPath, const char* fileName, const char* defaultText) {
  const RString path = explicitPath.isEmpty() ? getFilePathInAppSettings(fileName) : explicitPath;
  std::optional<RString> text = readSettingsFile(path);
  // An empty file that could be read counts as read: the result is then empty, not defaultText.
  if (text) {
    Logger::message(concat("settings: read ", path));
    return std::move(*text);
  }
  // The user who named the file would not learn otherwise that the defaults hold.
  FILE* const console = explicitPath.isEmpty() ? nullptr : stderr;
  // The branches rely on errno as readSettingsFile left it, so no call that may change it belongs
  // between the two.
  if (errno == EINVAL) {
    Logger::message(concat("warning: ", path, " is not a regular file; its settings are not read"), console);
  } else if (errno == EPERM) {
    Logger::message(concat("warning: ", path, " is a link to a file of another user; its settings are not read"),
                    console);
  } else if (errno == ELOOP) {
    Logger::message(
        concat("warning: ", path, " is reached through a link of another user's; its settings are not read"), console);
  } else if (errno == EFBIG) {
    Logger::message(
        concat("warning: ", path, " is longer than ", MOST_SETTINGS_BYTES, " bytes; its settings are not read"),
        console);
  } else if (const RString reason = describeErrorNumber(errno); console != nullptr) {
    Logger::message(concat("warning: ", path, " cannot be read: ", reason, "; its settings are not read"), console);
  } else {
    Logger::message(concat("settings: ", path, " cannot be read: ", reason, "; the defaults hold"));
  }
  return RString(defaultText);
}

void splitConfigFile(RVectorSafe<RString>* out, const RString& text) {
  notNull(out)->clear();
  RVectorSafe<RString> rawLines;
  text.split("\n\r", rawLines);
  for (const RString& rawLine : rawLines) {
    RString line = rawLine.trim();
    // Trimming comes first, so an indented '#' line is dropped as well. A '#' further on in a line
    // stays part of it.
    if (!line.isEmpty() && !line.startsWith("#")) {
      out->push(std::move(line));
    }
  }
}

// Both vectors grow together, so numbers[i] belongs to out[i]. Skipped lines still count: "a", a
// blank line, "#x" and "b" give the numbers 1 and 4.
void splitConfigFile(RVectorSafe<RString>* out, RVector<int>* numbers, const RString& text) {
  notNull(out)->clear();
  notNull(numbers)->clear();
  forEachLine(text.view(), [&](std::string_view rawLine, int number) {
    RString line = RString(rawLine).trim();
    if (!line.isEmpty() && !line.startsWith("#")) {
      out->push(std::move(line));
      numbers->push(number);
    }
  });
}

namespace {

// The total is exact, but only the first ten are named: for twelve lines the text starts with "12"
// and ends in ", ...)" after the tenth.
template <typename Line, typename Append>
RString describeLines(const RVector<Line>& lines, Append append) {
  constexpr int MOST_NAMED = 10;  // of a file that may hold thousands
  RString text = concat(lines.size(), " (lines ");
  for (int i = 0; i < lines.size() && i < MOST_NAMED; i++) {
    text.append(i == 0 ? "" : ", ");
    append(text, lines[i]);
  }
  return concat(text, lines.size() > MOST_NAMED ? ", ...)" : ")");
}

}  // namespace

RString describeLineNumbers(const RVector<int>& numbers) {
  return describeLines(numbers, [](RString& text, int number) { text.appendAll(number); });
}

RString describeLineSpans(const RVector<LineSpan>& spans) {
  return describeLines(spans, [](RString& text, const LineSpan& span) {
    text.appendAll(span.first);
    // A span of one line is written as a single number, 7 rather than 7-7.
    if (span.last > span.first) text.appendAll('-', span.last);
  });
}

// The copy comes from malloc by way of strdup, so it must be released with free, not delete.
char* r_strdup(const char* text) {
  char* copy = strdup(notNull(text));
  if (copy == nullptr) {
    throw std::bad_alloc();
  }
  return copy;
}
