#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"

// Wildcards and configuration texts. No state; any thread.

// Whether the whole text matches. Only '*' is special: any run of characters, also none.
// A null pattern matches everything.
bool wildcardMatch(const char* pattern, const char* text);
bool wildcardMatchRS(const RString& pattern, const RString& text);
bool wildcardMatchW(const wchar_t* pattern, const wchar_t* text);

// From left to right and without overlap. `from` must not be empty.
RString replaceAll(std::string_view text, std::string_view from, std::string_view to);

// The content of explicitPath or, if that is empty, of fileName in the settings directory, as readSettingsFile reads
// it: never waiting, and never through a link into another user's file. A file that cannot be read gives defaultText.
// The log says which file was read, or why none was; where the user named the file, standard error says so too.
RString readConfigFromFile(const RString& explicitPath, const char* fileName, const char* defaultText);

// Calls visit(line, number) for each line of the text, as it stands, numbered from 1. "\r\n", "\n" and "\r" end a line.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
  int number = 1;
  for (size_t start = 0; start <= text.size(); number++) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    visit(text.substr(start, end - start), number);
    start = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
  }
}

// Replaces the content of out with the trimmed lines of the text, without blank lines and '#' comments.
void splitConfigFile(RVectorSafe<RString>* out, const RString& text);
// The same, with the number of each line in the text in `numbers`, counted from 1; "\r\n" ends one line.
void splitConfigFile(RVectorSafe<RString>* out, RVector<int>* numbers, const RString& text);
// How many numbers there are and the first few of them, "2 (lines 3, 5)": what the log says of lines passed over.
RString describeLineNumbers(const RVector<int>& numbers);
// Lines from first to last, counted from 1.
struct LineSpan {
  int first;
  int last;
};
// The same of spans of lines, "2 (lines 3-4, 7)".
RString describeLineSpans(const RVector<LineSpan>& spans);

// A copy that the caller releases with free(). Throws std::bad_alloc rather than answer null.
char* r_strdup(const char* text);
