#include "foundation/LogFile.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "foundation/RVector.h"
#include "platform/FileSearch.h"
#include "platform/FileUtils.h"
#include "platform/ProcessInfo.h"

namespace {

constexpr std::string_view EXTENSION = ".log";

// Enough to step over files that other users have left, and still quick in a directory that takes no files at all.
constexpr int MAX_FAILED_OPENS = 100;

// The n of "<anything>.<n>.log", or 0.
int getFileNumber(std::string_view name) {
  if (!name.ends_with(EXTENSION)) {
    return 0;
  }
  name.remove_suffix(EXTENSION.size());
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return 0;
  }
  name.remove_prefix(dot + 1);
  int number = 0;
  const char* end = name.data() + name.size();
  return std::from_chars(name.data(), end, number).ptr == end ? number : 0;
}

int findHighestFileNumber(const RString& directory, const RString& sessionName) {
  RVectorSafe<RString> names;
  FileSearch::listFiles(directory, &names);
  int highest = 1;
  for (const RString& name : names) {
    if (name.startsWith(sessionName.c_str())) {
      highest = std::max(highest, getFileNumber(name.view()));
    }
  }
  return highest;
}

}  // namespace

RString toFileNamePart(const RString& name) {
  constexpr std::string_view FORBIDDEN = "\\/<>|\":?*";
  RString cleaned;
  for (const char c : name.view()) {
    const bool isAllowed = static_cast<unsigned char>(c) >= ' ' && FORBIDDEN.find(c) == std::string_view::npos;
    cleaned.appendChar(isAllowed ? c : '-');
  }
  return cleaned;
}

OpenedLogFile openProcessLogFile(const RString& directory, const RString& sessionName) {
  OpenedLogFile file;
  file.path = concat(directory, '/', toFileNamePart(sessionName), '-', r_getpid(), EXTENSION);
  file.stream = r_fopen(file.path, "a");
  return file;
}

OpenedLogFile openUnitedLogFile(const RString& directory, const RString& sessionName, int64_t sizeLimit) {
  const RString pathPrefix = concat(directory, '/', toFileNamePart(sessionName), '.');
  OpenedLogFile file;
  int64_t number = findHighestFileNumber(directory, sessionName);
  for (int opens = 0; file.stream == nullptr && opens < MAX_FAILED_OPENS; number++) {
    file.path = concat(pathPrefix, number, EXTENSION);
    if (getFileSize(file.path) <= sizeLimit) {
      file.stream = r_fopen(file.path, "a");
      opens++;
    }
  }
  return file;
}
