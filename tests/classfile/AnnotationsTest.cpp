#include <gmock/gmock.h>

#include "support/ClassBytes.h"
#include "support/LogCapture.h"

namespace {

using enum CallbackParameterKind;

class Annotations : public testing::Test {
 protected:
  // An annotation of com.quorvex.probes, with or without a value.
  std::string probe(const std::string& name, const std::string& value = "") {
    const std::string type = u2(myBuilder.text("Lcom/quorvex/probes/" + name + ";"));
    return type + (value.empty() ? u2(0) : u2(1, myBuilder.text("value")) + value);
  }

  std::string text(const std::string& value) { return u1('s') + u2(myBuilder.text(value)); }
  std::string number(int value) { return u1('I') + u2(myBuilder.constant(u1(3) + u4(value))); }
  static std::string array(const ClassBuilder::Items& values) { return u1('[') + counted(values); }

  // Has every shape of value.
  std::string foreign() {
    const std::string values = array({u1('e') + u2(1, 1), u1('@') + probe("This", array({})), u1('c') + u2(1)});
    return u2(myBuilder.text("La/Foreign;"), 2, 1) + values + u2(1) + number(1);
  }

  std::unique_ptr<ClassFile> annotatedWith(const ClassBuilder::Items& annotations) {
    myBuilder.attributes = {myBuilder.table("RuntimeInvisibleAnnotations", annotations)};
    return myBuilder.parse();
  }

  const LogCapture myLog;
  ClassBuilder myBuilder;
  RVector<RString> myPatterns;
  RString myInstanceOf;
  RVector<RString> myRetransformed;
  bool myDiscards = false;
};

TEST_F(Annotations, MatchTypeDescriptorsWhetherVisibleOrNot) {
  myBuilder.addMethod(0, "visible", "()V", {myBuilder.table("RuntimeVisibleAnnotations", {foreign(), probe("Out")})});
  myBuilder.addMethod(0, "bare", "()V");
  const auto classFile = annotatedWith({foreign(), probe("MethodPattern")});

  EXPECT_TRUE(classFile->hasMatchingAnnotation("Lcom/quorvex/probes/*;"));
  EXPECT_FALSE(classFile->hasMatchingAnnotation("*MethodPattern"));
  EXPECT_FALSE(classFile->hasMatchingAnnotation("*This;"));
  EXPECT_TRUE(classFile->getMethods()[0]->hasMatchingAnnotation("*Out;"));
  EXPECT_TRUE(classFile->getMethods()[1]->hasMatchingAnnotation(""));
  EXPECT_FALSE(classFile->getMethods()[1]->hasMatchingAnnotation("*"));
}

TEST_F(Annotations, DescribeAProbeClass) {
  annotatedWith({probe("MethodPattern", array({text("a:b()"), text("c:d()")})), foreign(),
                 probe("InstanceOf", text("java.util.Map")), probe("DiscardThrownException"),
                 probe("RetransformIfInstanceOf", array({text("java.util.List")}))})
      ->fillMethodPatterns(myPatterns, myInstanceOf, myRetransformed, myDiscards);
  EXPECT_TRUE(myPatterns == (RVector<RString>{"a:b()", "c:d()"}));
  EXPECT_EQ(myInstanceOf, "java/util/Map");
  EXPECT_TRUE(myRetransformed == RVector<RString>{"java.util.List"});
  EXPECT_TRUE(myDiscards);
}

TEST_F(Annotations, OfTheWrongShapeOrNestedWithoutEndAreErrors) {
  std::string nested;
  for (int i = 0; i < 500'000; i++) nested += u1('[') + u2(1);
  for (const std::string& annotation :
       {probe("MethodPattern", text("a:b()")), probe("MethodPattern", array({number(1)})), probe("InstanceOf"),
        probe("InstanceOf", u1('s') + u2(myBuilder.thisClass())), probe("Other", nested + number(1))}) {
    const auto classFile = annotatedWith({annotation});
    EXPECT_THROW(classFile->fillMethodPatterns(myPatterns, myInstanceOf, myRetransformed, myDiscards),
                 ZFXRuntimeException);
  }
}

TEST_F(Annotations, DescribeCallbackParameters) {
  const std::string listed = u1(4) + counted({foreign(), probe("Param", number(2))}) +
                             counted({probe("Param", number(3)), probe("This")}) +
                             counted({probe("Params"), probe("Out")}) + counted({foreign()});
  const std::string attribute = myBuilder.attribute("RuntimeInvisibleParameterAnnotations", listed);
  myBuilder.addMethod(0, "onEnter", "(IJ[IZLa/B;)V", {attribute});
  myBuilder.addMethod(0, "tooFew", "(I)V", {attribute});
  const auto classFile = myBuilder.parse();

  RVector<CallbackParameter> parameters;
  classFile->getMethods()[0]->fillCallbackParameters(parameters);
  using testing::FieldsAre;
  EXPECT_THAT(parameters,
              testing::ElementsAre(FieldsAre("I", Param, 2, false), FieldsAre("J", Ambiguous, 3, false),
                                   FieldsAre("[I", Params, -1, true), FieldsAre("Z", NotAnnotated, -1, false),
                                   FieldsAre("La/B;", NotAnnotated, -1, false)));
  EXPECT_THROW(classFile->getMethods()[1]->fillCallbackParameters(parameters), ZFXRuntimeException);
}

}  // namespace
