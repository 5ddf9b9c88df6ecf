#include "platform/ArgumentFiles.h"

#include <gmock/gmock.h>

namespace {

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parameters;
  for (const RString& parameter : splitArgumentFile(text)) parameters.emplace_back(parameter.view());
  return parameters;
}

TEST(ArgumentFiles, SplitAsTheLauncherDoes) {
  using Parameters = std::vector<std::string>;
  const std::pair<std::string_view, Parameters> cases[] = {
      {"", {}},
      {" \t\r\n\f ", {}},
      {"-cp a.jar\n\tMain  x\r\ny", {"-cp", "a.jar", "Main", "x", "y"}},
      {R"(-Dname="a b" 'c "d"' "")", {"-Dname=a b", R"(c "d")", ""}},
      {R"("a\tb\\c\"d\x")", {"a\tb\\c\"dx"}},
      {"a\\b", {"a\\b"}},  // a backslash outside quotes is plain
      {"\"lib/one:\\\n    lib/two\" Main", {"lib/one:lib/two", "Main"}},
      {"# comment -cp\n-cp x # a comment too\r#\nMain", {"-cp", "x", "Main"}},
      {"a#b '#c'", {"a#b", "#c"}},
      {"\"unclosed  quote", {"unclosed  quote"}},
      // The end of a line ends quoting too, so a quote left open does not swallow the main class.
      {"-Dx=\"foo\nMain one", {"-Dx=foo", "Main", "one"}},
      {"\"a\r\nb\" c\n'd\n'e", {"a", "b c", "d", "e"}},
      {"\"\nx", {"", "x"}},
  };
  for (const auto& [text, parameters] : cases) EXPECT_EQ(split(text), parameters) << text;
}

}  // namespace
