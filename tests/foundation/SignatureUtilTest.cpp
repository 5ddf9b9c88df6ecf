#include "foundation/SignatureUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using Case = std::pair<const char*, const char*>;

void expectAll(RString (*convert)(std::string_view), std::initializer_list<Case> cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(convert(input).view(), expected) << input;
}

// The six parts joined by '|', or the error.
RString parse(std::string_view pattern) {
  RString type, method, params, result, typeAnnotation, methodAnnotation;
  const RString error = SignatureUtil::parseMethodPattern(RString(pattern), type, method, params, result,
                                                          typeAnnotation, methodAnnotation);
  if (!error.isEmpty()) return error;
  return concat(type, '|', method, '|', params, '|', result, '|', typeAnnotation, '|', methodAnnotation);
}

TEST(SignatureUtil, SpellsTypes) {
  expectAll(SignatureUtil::convertClassSignatureToFullName, {{"[[I", "int[][]"},
                                                             {"V", "void"},
                                                             {"[Ljava/lang/Object;", "java.lang.Object[]"},
                                                             {"java/util/Map$Entry", "java.util.Map$Entry"},
                                                             {"IJ", "IJ"},
                                                             {"L", "L"},
                                                             {"", ""}});
  expectAll(SignatureUtil::convertInternalNameToFullName, {{"B", "B"}, {"a/B", "a.B"}, {"[B", "byte[]"}});
}

TEST(SignatureUtil, ReadsMethodDescriptorsFromTheLeft) {
  expectAll(SignatureUtil::convertMethodSignatureToParameters,
            {{"(ILjava/lang/String;[J)V", "(int, java.lang.String, long[])"},
             {"(La)b;Z)Lc)d;", "(a)b, boolean)"},
             {"()Lc)I;", "()"},
             {"(IQ)V", "(int, )"},
             {"(QI)V", "(int)"},
             {"(La/B)V", "(a.B)"},
             {"([)V", "([])"},
             {"(I", "()"}});
  expectAll(
      SignatureUtil::getReturnTypeFromMethodSignature,
      {{"(I)V", "void"}, {"()[Ljava/lang/Object;", "java.lang.Object[]"}, {"(La)b;)Lc)d;", "c)d"}, {"I", "void"}});
}

TEST(SignatureUtil, SplitsValidPatterns) {
  expectAll(
      parse,
      {{"java.util.*:get*(int, String[]) Object", "java.util.*|get*|(int, java.lang.String[])|java.lang.Object||"},
       {"@a.Marker  a.*:@a.Timed run*()", "a.*|run*|()|*|a.Marker|a.Timed"},
       {" a.B : m ( int ) ", "a.B|m|(int)|*||"},
       {"a.B:<init>(*)", "a.B|<init>|(*)|*||"},
       {"a.B:<clinit>( )int[][]", "a.B|<clinit>|()|int[][]||"},
       {"\xc3\xa9.$_1:m(Class,,Class[],int[*])", "\xc3\xa9.$_1|m|(java.lang.Class, Class[], int[*])|*||"}});
}

TEST(SignatureUtil, NamesWhatIsWrongWithAPattern) {
  const char* syntax = "invalid pattern syntax, must be <class>:<method>(<params>)";
  const char* annotated = "class pattern with annotation is invalid, must be: @<annotation pattern> <class pattern>";
  expectAll(parse,
            {{"a.B:m)(", syntax},
             {"a.B(m):x()", syntax},
             {"a.B:m(", syntax},
             {"m()", syntax},
             {"@Marker:m()", annotated},
             {"@ x.Y:m()", annotated},
             {"a..B:m()", "class name pattern is invalid: a..B"},
             {":m()", "class name pattern is invalid: "},
             {"@a. B:m()", "class annotation pattern is invalid: a."},
             {"B:@m()", "method pattern with annotation is invalid, must be: @<annotation pattern> <method pattern>"},
             {"B:<cinit>()", "method name pattern is invalid: <cinit>"},
             {"B:a.m()", "method name pattern is invalid: a.m"},
             {"B:@1 m()", "method annotation pattern is invalid: 1"},
             {"B:m() 1x", "return type pattern is invalid: 1x"},
             {"B:m(int, )", "parameter pattern is invalid: "}});
  for (const std::string type : {"int[", "int]", "int[[]", "int[]]", "int[]x", "[]"}) {
    EXPECT_EQ(parse("B:m(" + type + ")").view(), "parameter pattern is invalid: " + type);
  }
}

}  // namespace
