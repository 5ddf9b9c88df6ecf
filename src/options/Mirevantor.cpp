#include "options/Mirevantor.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "options/EnvironmentVariables.h"
#include "options/Options.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"

bool Mirevantor::ourIsSetUp = false;
RString& Mirevantor::ourJavaToolOptionsWithoutAgent = immortal<RString>();

namespace {

constexpr std::string_view LIBRARY_FILE = "/libmirevantor.so";
constexpr std::string_view DIRECTORY_32 = "/32";
constexpr std::string_view DIRECTORY_64 = "/64";
// Beside the library: one of the other width that does nothing, for a child JVM that has no library of its own.
constexpr std::string_view INERT_DIRECTORY = "/inert";
// In a search path, the dynamic loader takes the first two as separators and the third as the start of a token.
constexpr const char* SEARCH_PATH_SYNTAX = ":;$";

// "<32-bit directory>:<64-bit directory>"; empty before the set-up and if they could not be derived.
RString& ourKqAgentDirs = immortal<RString>();
// What goes in front of LD_LIBRARY_PATH: the two directories, and the inert one where a width is missing.
RString& ourLibrarySearchPath = immortal<RString>();

struct AgentDirectories {
  RString both;  // "<32-bit directory>:<64-bit directory>"
  RString searchPath;
};

// A child may run in another directory. Links stay unresolved: the layout that counts is the one the user named.
// The path stays relative if there is no working directory.
RString makeAbsolute(const RString& path) {
  if (path.startsWith("/")) {
    return path;
  }
  std::string_view relative = path.view();
  while (relative.starts_with("./")) {
    relative.remove_prefix(2);
  }
  const RString directory = r_getcwd();
  return directory.isEmpty() ? path : concat(directory, directory == "/" ? "" : "/", relative);
}

bool libraryExists(const RString& directory) {
  return getFileSize(concat(directory, LIBRARY_FILE)) >= 0;
}

AgentDirectories refuseLibraryPath(const char* reason, const RString& path) {
  Logger::message(concat("warning: getKqAgentLibraryDirs: ", reason, path));
  return {};
}

AgentDirectories getKqAgentLibraryDirs(const RString& libraryPath) {
  if (libraryPath.isEmpty()) {
    return refuseLibraryPath("empty path returned from getAgentLibraryPath()", libraryPath);
  }
  const RString absolutePath = makeAbsolute(libraryPath);
  std::string_view path = absolutePath.view();
  if (!path.ends_with(LIBRARY_FILE)) {
    return refuseLibraryPath("unexpected file name: ", libraryPath);
  }
  path.remove_suffix(LIBRARY_FILE.size());
  if (!path.ends_with(DIRECTORY_32) && !path.ends_with(DIRECTORY_64)) {
    return refuseLibraryPath("directory name ends with neither 32 nor 64: ", libraryPath);
  }
  if (!path.starts_with('/') || path.find_first_of(SEARCH_PATH_SYNTAX) != std::string_view::npos) {
    return refuseLibraryPath("directory cannot be put into LD_LIBRARY_PATH: ", absolutePath);
  }
  const bool isWide = path.ends_with(DIRECTORY_64);
  const std::string_view ownDirectory = path;
  path.remove_suffix(DIRECTORY_32.size());

  AgentDirectories directories;
  directories.both = concat(path, DIRECTORY_32, ':', path, DIRECTORY_64);
  directories.searchPath = directories.both;
  // The loader passes over a library of the wrong width, so this directory, last, serves only the other width.
  const RString inertDirectory = concat(ownDirectory, INERT_DIRECTORY);
  if (!libraryExists(concat(path, isWide ? DIRECTORY_32 : DIRECTORY_64)) && libraryExists(inertDirectory)) {
    directories.searchPath.appendAll(":", inertDirectory);
  }
  Logger::message(concat("getKqAgentLibraryDirs: result=", directories.both));
  return directories;
}

// JAVA_TOOL_OPTIONS has no escapes, but the JVM joins quoted pieces that touch. So a double quote closes the quoting,
// stands between single quotes, and opens it again.
RString buildAgentLibOption() {
  RString item = concat("\"-agentlib:mirevantor=", Mirevantor::MERGED_OPTIONS_MARK);
  const RString& options = ourOptions.settings().optionText;
  if (!options.isEmpty()) item.appendChar(',');
  for (const char c : options.view()) {
    if (c == '"') {
      item.append(R"("'"'")");
    } else {
      item.appendChar(c);
    }
  }
  item.appendChar('"');
  return item;
}

// Cuts where the JVM does, at white space outside quotes, but leaves the quotes in the items.
RVectorSafe<RString> splitJavaToolOptions(const RString& value) {
  RVectorSafe<RString> items;
  RString item;
  char openQuote = '\0';
  for (const char c : value.view()) {
    if (openQuote == '\0' && std::isspace(static_cast<unsigned char>(c)) != 0) {
      if (!item.isEmpty()) {
        items.push(std::exchange(item, RString()));
      }
      continue;
    }
    if (c == openQuote) {
      openQuote = '\0';
    } else if (openQuote == '\0' && (c == '"' || c == '\'')) {
      openQuote = c;
    }
    item.appendChar(c);
  }
  if (!item.isEmpty()) {
    items.push(std::move(item));
  }
  return items;
}

bool loadsThisAgent(const RString& item) {
  return item.contains("mirevantor") && (item.contains("-agentlib") || item.contains("-agentpath"));
}

RString withoutAgentItems(const RString& javaToolOptions) {
  RString kept;
  for (const RString& item : splitJavaToolOptions(javaToolOptions)) {
    if (!loadsThisAgent(item)) {
      kept.appendAll(kept.isEmpty() ? "" : " ", item);
    }
  }
  return kept;
}

void prependToLibraryPath(const RString& directories) {
  const RString current = r_getenv(LD_LIBRARY_PATH);
  Logger::message(concat(LD_LIBRARY_PATH, " old value: ", current));
  if (!current.contains(directories.c_str())) {
    r_setenv(LD_LIBRARY_PATH, current.isEmpty() ? directories : concat(directories, ':', current));
  }
}

bool childrenCanFindAgent() {
  Mirevantor::initializeEnvironmentVariables();
  return !ourKqAgentDirs.isEmpty();
}

}  // namespace

void Mirevantor::initializeEnvironmentVariables() {
  if (!ourIsSetUp) {
    initializeEnvironmentVariables(getAgentLibraryPath());
  }
}

void Mirevantor::initializeEnvironmentVariables(const RString& libraryPath) {
  if (std::exchange(ourIsSetUp, true)) {
    return;
  }
  AgentDirectories directories = getKqAgentLibraryDirs(libraryPath);
  ourKqAgentDirs = std::move(directories.both);
  ourLibrarySearchPath = std::move(directories.searchPath);
  if (ourKqAgentDirs.isEmpty()) {
    Logger::message(
        "warning: JAVA_TOOL_OPTIONS will not be set: "
        "agent directories were not specified and could not be obtained");
    return;
  }
  ourJavaToolOptionsWithoutAgent = withoutAgentItems(r_getenv(JAVA_TOOL_OPTIONS));
  prependToLibraryPath(ourLibrarySearchPath);
}

void Mirevantor::setJavaToolOptionsWithAgent() {
  if (childrenCanFindAgent()) {
    r_setenv(JAVA_TOOL_OPTIONS, concat(buildAgentLibOption(), ' ', ourJavaToolOptionsWithoutAgent));
  }
}

void Mirevantor::setJavaToolOptionsWithoutAgent() {
  if (childrenCanFindAgent()) {
    r_setenv(JAVA_TOOL_OPTIONS, ourJavaToolOptionsWithoutAgent);
  }
}

void Mirevantor::fillEnvironmentKeysAndValues(RVectorSafe<RString>& out) {
  if (childrenCanFindAgent()) {
    out.push(LD_LIBRARY_PATH);
    out.push(ourKqAgentDirs);
    out.push(JAVA_TOOL_OPTIONS);
    out.push(buildAgentLibOption());
  }
}

std::optional<RString> Mirevantor::mergedOptionsOf(const RString& argument) {
  std::string_view text = argument.view();
  if (!text.starts_with(MERGED_OPTIONS_MARK)) return std::nullopt;
  text.remove_prefix(MERGED_OPTIONS_MARK.size());
  if (text.empty()) return RString();
  if (!text.starts_with(',')) return std::nullopt;
  return RString(text.substr(1));
}

void Mirevantor::forgetSetUp() {
  ourIsSetUp = false;
  ourKqAgentDirs = RString();
  ourLibrarySearchPath = RString();
  ourJavaToolOptionsWithoutAgent = RString();
}
