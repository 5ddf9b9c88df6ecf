#include "options/OptionValues.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/ModifiedUtf8.h"
#include "platform/Paths.h"

namespace {

constexpr std::string_view QUOTED_MARKER = "ZFXQUOTED";
constexpr int HEXADECIMAL = 16;
constexpr int MAX_PORT = 65535;

}  // namespace

RVectorSafe<RString> splitOptionItems(const RString& text) {
  RVectorSafe<RString> items;
  text.split(",", items);
  return items;
}

std::optional<RString> getOptionValue(const RString& item, const char* key) {
  if (!item.startsWith(key)) {
    return std::nullopt;
  }
  return unquoteOptionValue(RString(item.view().substr(std::string_view(key).size())));
}

RString unquoteOptionValue(const RString& value) {
  if (!value.view().starts_with(QUOTED_MARKER)) {
    return value;
  }
  const std::string_view digits = value.view().substr(QUOTED_MARKER.size());
  if (digits.size() % 2 != 0) {
    return value;
  }

  RString decoded;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const char* pair = digits.data() + i;
    uint8_t byte = 0;
    if (std::from_chars(pair, pair + 2, byte, HEXADECIMAL).ptr != pair + 2) {
      return value;
    }
    decoded.appendChar(static_cast<char>(byte));
  }
  return decoded;
}

RString substituteEnvironmentVars(const RString& text) {
  RString result;
  std::string_view rest = text.view();
  while (true) {
    const size_t open = rest.find('{');
    const size_t close = rest.find('}', open);
    if (close == std::string_view::npos) {
      result.append(rest);
      return result;
    }
    result.append(rest.substr(0, open));
    result.append(r_getenv(RString(rest.substr(open + 1, close - open - 1))));
    rest.remove_prefix(close + 1);
  }
}

RString expandSessionName(const RString& pattern, const RString& defaultName) {
  constexpr std::string_view PLACEHOLDER = "{default}";
  RString name;
  std::string_view rest = pattern.view();
  for (size_t at = rest.find(PLACEHOLDER); at != std::string_view::npos; at = rest.find(PLACEHOLDER)) {
    name.appendAll(rest.substr(0, at), defaultName);
    rest.remove_prefix(at + PLACEHOLDER.size());
  }
  return substituteEnvironmentVars(concat(name, rest));
}

bool isUsableSessionNamePattern(const RString& pattern) {
  return survivesJavaStrings(expandSessionName(pattern, RString()).view());
}

std::optional<int> parseOptionNumber(const RString& text) {
  bool error = false;
  const int64_t number = RString::parseLongExt(text.c_str(), &error);
  if (error || !std::in_range<int>(number)) {
    return std::nullopt;
  }
  return static_cast<int>(number);
}

bool isValidPort(int port) {
  return port >= 1 && port <= MAX_PORT;
}

bool parsePortOrRange(const RString& text, int* min, int* max) {
  RVectorSafe<RString> bounds;
  text.split("-", bounds);
  const bool isRange = bounds.size() == 2;
  *min = parseOptionNumber(isRange ? bounds[0] : text).value_or(0);
  *max = parseOptionNumber(isRange ? bounds[1] : text).value_or(0);
  return isValidPort(*min) && isValidPort(*max) && *min <= *max;
}
