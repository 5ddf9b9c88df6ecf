#include "support/ProbeFixture.h"

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using ProbeValidation = ProbeFixture;

TEST_F(ProbeValidation, CompilesAllThatAProbeSays) {
  ProbeCreationResult result;
  validate(classFile("Cases$Full"), result);
  ASSERT_THAT(errorsOf(result), IsEmpty());
  const ProbeDescriptor& probe = *result.descriptors[0];

  EXPECT_STREQ(probe.topProbe->name.c_str(), "validation.Cases");
  EXPECT_EQ(probe.status, PROBE_APPLIED);
  EXPECT_THAT(texts(probe.classPatterns), ElementsAre("a.*", "a.B"));
  EXPECT_THAT(texts(probe.methodNamePatterns), ElementsAre("run", "c"));
  EXPECT_THAT(texts(probe.parameterPatterns), ElementsAre("(int, java.lang.String)", "()"));
  EXPECT_THAT(texts(probe.returnTypePatterns), ElementsAre("long", "*"));
  EXPECT_THAT(texts(probe.classAnnotationPatterns), ElementsAre("La/Traced*;", ""));
  EXPECT_THAT(texts(probe.methodAnnotationPatterns), ElementsAre("Lb/Hot;", ""));
  EXPECT_THAT(probe.excludingFlags, ElementsAre(false, true));

  EXPECT_STREQ(probe.instanceOf.c_str(), "a/Base");
  EXPECT_THAT(texts(probe.retransformIfInstanceOf), ElementsAre("a.Base", "x/Y"));
  EXPECT_THAT(texts(probe.callbackExceptions), ElementsAre("java/io/IOException", "java/lang/Exception"));
  EXPECT_STREQ(probe.callbackReturnType.c_str(), "J");
  EXPECT_STREQ(probe.returnDescriptor.c_str(), "(DJLjava/lang/Throwable;J)J");
  EXPECT_EQ(probe.uncaughtDescriptor, probe.returnDescriptor);
  EXPECT_TRUE(probe.onEnterParameters[1].out);
  EXPECT_TRUE(probe.hasOnExit && probe.discardThrownException && probe.onEnterResultUsed && probe.methodTimeUsed);
}

TEST_F(ProbeValidation, TheTypeOfThisNarrowsAProbeAndOtherwiseAStarIsWarnedOf) {
  ProbeCreationResult result;
  validate(classFile("Cases$ValueOnlyOnFailure"), result);
  ASSERT_THAT(errorsOf(result), IsEmpty());
  EXPECT_THAT(texts(result.descriptors[0]->retransformIfInstanceOf), ElementsAre("java.lang.Thread"));
  EXPECT_STREQ(result.descriptors[0]->callbackReturnType.c_str(), "I");
  // The log of an earlier test may have been moved aside, which the new one says in a warning of its own.
  EXPECT_THAT(log.text(), AllOf(Not(HasSubstr("warning: possible")), Not(HasSubstr("warning: probe class"))));

  validate(classFile("Cases$Broad"), result);
  EXPECT_STREQ(result.descriptors[1]->instanceOf.c_str(), "");
  EXPECT_THAT(log.text(), HasSubstr("warning: possible performance issue: probe class pattern is \"*\", none of "
                                    "@InstanceOf, @This, @RetransformIfInstanceOf specified: validation.Cases$Broad"));
  EXPECT_THAT(log.text(), HasSubstr("warning: probe class validation.Cases$Broad: onEnter() and onReturn() without "
                                    "onUncaughtException(); consider using onExit()"));
}

TEST_F(ProbeValidation, EachBrokenRuleHasItsText) {
  const std::string noThrown = ", method onExit: parameter with @ThrownException annotation is required but not found";
  const auto at = [](const std::string& method, int number, const std::string& text) {
    return ", method " + method + ", parameter #" + std::to_string(number) + ": " + text;
  };
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"NotPublic", {": class must be public"}},
      {"Interface", {": class must not be an interface"}},
      {"TwoOnEnter", {": more than one method onEnter()"}},
      {"TwoOnReturn", {": more than one method onReturn()"}},
      {"TwoOnExit", {": more than one method onExit()"}},
      {"TwoOnUncaught", {": more than one method onUncaughtException()"}},
      {"Ext",
       {": onUncaughtExceptionExt() callback is not supported: use @DiscardThrownException annotation with either "
        "onExit() or onUncaughtException()"}},
      {"NoCallbacks", {": no callbacks found (onEnter(), onExit(), onReturn() or onUncaughtException())"}},
      {"ExitAndUncaught", {": onExit() and onUncaughtException() callbacks cannot be used together"}},
      {"ExitAndReturn", {": onExit() and onReturn() callbacks cannot be used together"}},
      {"NothingDiscards",
       {": @DiscardThrownException annotation can be used only when onExit() or onUncaughtException() callback is "
        "present"}},
      {"UncaughtWithValue",
       {": onUncaughtException() callback must be void unless @DiscardThrownException annotation is present"}},
      {"Access",
       {", method onEnter: callback must be public static", ", method onExit: callback must be public static"}},
      {"NoThrown", {noThrown, noThrown}},
      {"UnusedResult",
       {": onEnter()'s return value is not used; either use it via @OnEnterResult or make onEnter() void"}},
      {"BadPatterns",
       {": invalid pattern syntax, must be <class>:<method>(<params>)", ": method name pattern is invalid: c d"}},
      {"OtherReturnValue",
       {", method onReturn: parameter with @ReturnValue annotation and matching return type is required but not "
        "found"}},
      {"DifferentResults", {": onUncaughtException() and onReturn() callback return types are different"}},
      {"NoAnnotationsAtAll", {at("onEnter", 1, "parameter must be annotated")}},
      {"BadEntry",
       {at("onEnter", 1, "parameter must be annotated"), at("onEnter", 2, "more than 1 callback annotation"),
        at("onEnter", 3, "invalid @Param annotation: index must be 1 or greater"),
        at("onEnter", 4, "@Params must be Object[]"),
        at("onEnter", 6, "parameter with @Params annotation already exists"),
        at("onEnter", 7, "@Out must be used only with @Params"),
        at("onEnter", 9, "parameter with @This annotation already exists"),
        at("onEnter", 9, "@This must be a reference type"),
        at("onEnter", 10, "@ReturnValue is only allowed in onReturn() and onExit()"),
        at("onEnter", 11, "@ThrownException is only allowed in onUncaughtException() and onExit()"),
        at("onEnter", 12, "@OnEnterResult is not allowed in onEnter()"),
        at("onEnter", 13, "@MethodTimeMs is not allowed in onEnter()"),
        at("onEnter", 14,
           "parameters annotated with @MethodName and @MethodSignature must be of type java.lang.String"),
        at("onEnter", 15, "parameter annotated with @ClassRef must be of type java.lang.Class")}},
      {"BadExits",
       {at("onReturn", 1, "parameters with @This annotation must have the same types in all callbacks"),
        at("onReturn", 2, "@Out must be used only in onEnter()"),
        at("onReturn", 3, "type of parameter annotated with @OnEnterResult and onEnter() return type must be the same"),
        at("onReturn", 5, "parameter with @OnEnterResult annotation already exists"),
        at("onReturn", 6, "parameter annotated with @MethodTimeMs must be long"),
        at("onReturn", 8, "parameter with @MethodTimeMs annotation already exists"),
        at("onUncaughtException", 1, "parameter annotated with @ThrownException must be java.lang.Throwable"),
        at("onUncaughtException", 3, "parameter with @ThrownException annotation already exists")}},
      {"BadWithoutEntry",
       {at("onReturn", 1,
           "in probes annotated with @InstanceOf, parameters annotated with @This must be of type java.lang.Object"),
        at("onReturn", 2, "@OnEnterResult cannot be used unless you define onEnter()")}},
  };
  for (auto [name, errors] : cases) {
    for (std::string& error : errors) error = "Error: probe class validation.Cases$" + name + error;
    ProbeCreationResult result;
    validate(classFile("Cases$" + name), result);
    EXPECT_EQ(errorsOf(result), errors);
  }
}

TEST_F(ProbeValidation, DamagedBytesAreAnInvalidClassFile) {
  const std::string whole = classFile("Cases$Full");
  std::string unknownConstant = whole;
  unknownConstant[10] = 99;
  std::string misnamedElement = whole;
  misnamedElement.replace(whole.find(std::string("\5value")), 6, "\5other");

  for (const std::string& bytes : {std::string(), whole.substr(0, 3), whole.substr(0, whole.size() / 2),
                                   whole.substr(0, whole.size() - 1), unknownConstant, misnamedElement}) {
    ProbeCreationResult result;
    validate(bytes, result);
    EXPECT_THAT(errorsOf(result), ElementsAre("Error: invalid class file")) << bytes.size();
    EXPECT_THAT(result.scannedClasses, testing::SizeIs(0));
  }
}

}  // namespace
