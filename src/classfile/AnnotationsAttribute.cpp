/*
 * Reads the annotations in a class file to match them against a pattern, to collect the settings
 * of a probe class, and to learn what each parameter of a callback stands for. The input is read
 * strictly forwards, and an annotation does not state its length. Each one must therefore be
 * consumed to its last byte, wanted or not, before the next can be read. The helpers share this
 * rule: the caller reads the type, and the helper continues at the pair count.
 */
#include "classfile/AnnotationsAttribute.h"

#include "foundation/CommonUtils.h"

namespace {

// Skipping recurses on the stack of whichever thread loads the class.
constexpr int MAX_NESTING = 64;

// The types are descriptors, as the constant pool holds them. Out is not among them, because it
// does not say what a parameter stands for and can be combined with a kind.
constexpr std::pair<std::string_view, CallbackParameterKind> PARAMETER_KINDS[] = {
    {"Lcom/quorvex/probes/Param;", CallbackParameterKind::Param},
    {"Lcom/quorvex/probes/Params;", CallbackParameterKind::Params},
    {"Lcom/quorvex/probes/This;", CallbackParameterKind::This},
    {"Lcom/quorvex/probes/ReturnValue;", CallbackParameterKind::ReturnValue},
    {"Lcom/quorvex/probes/ThrownException;", CallbackParameterKind::ThrownException},
    {"Lcom/quorvex/probes/OnEnterResult;", CallbackParameterKind::OnEnterResult},
    {"Lcom/quorvex/probes/MethodTimeMs;", CallbackParameterKind::MethodTimeMs},
    {"Lcom/quorvex/probes/MethodName;", CallbackParameterKind::MethodName},
    {"Lcom/quorvex/probes/MethodSignature;", CallbackParameterKind::MethodSignature},
    {"Lcom/quorvex/probes/MethodParameterTypes;", CallbackParameterKind::MethodParameterTypes},
    {"Lcom/quorvex/probes/ClassRef;", CallbackParameterKind::ClassRef},
};

const RString& readText(DataInput& in, const ConstantPool& pool) {
  return pool.getText(in.readUnsignedShort());
}

void skipAnnotationElementByTag(int tag, DataInput& in, int depth);

// Consumes an annotation from its pair count on.
void skipAnnotationElements(DataInput& in, int depth = 0) {
  for (int pairs = in.readUnsignedShort(); pairs > 0; pairs--) {
    in.readUnsignedShort();  // the element's name
    skipAnnotationElementByTag(in.readUnsignedByte(), in, depth);
  }
}

void skipAnnotationElementByTag(int tag, DataInput& in, int depth) {
  // The values of an outer annotation have depth 0, and each array or nested annotation adds one.
  // For an array of annotations, the array is at 0, the annotations at 1 and their own values at
  // 2.
  if (depth > MAX_NESTING) Logger::error("annotation values are nested too deeply");
  // Every kind of value begins with two bytes after its tag: a constant's index, a type's index
  // or, for an array, the number of elements. For constants and class values that is all, so only
  // the three tags below need more work.
  const int operand = in.readUnsignedShort();
  if (tag == 'e') {
    in.readUnsignedShort();  // the name of the enum constant
  } else if (tag == '@') {
    skipAnnotationElements(in, depth + 1);
  } else if (tag == '[') {
    // Each element of an array has its own tag, even though they normally share one type.
    for (int i = 0; i < operand; i++) skipAnnotationElementByTag(in.readUnsignedByte(), in, depth + 1);
  }
}

// Consumes an annotation from its pair count up to the operand of its only element, `value`.
void enterValue(DataInput& in, const ConstantPool& pool, int tag) {
  // These checks also do the reading. If R_ASSERT did not evaluate its argument, the input would
  // stay five bytes behind and everything after it would be misread.
  R_ASSERT(in.readUnsignedShort() == 1);
  R_ASSERT(readText(in, pool) == "value");
  R_ASSERT(in.readUnsignedByte() == tag);
}

// Appends to the list without clearing it, so several annotations can add to one list.
void readAnnotationStringArray(DataInput& in, const ConstantPool& pool, RVector<RString>& out) {
  enterValue(in, pool, '[');
  for (int count = in.readUnsignedShort(); count > 0; count--) {
    R_ASSERT(in.readUnsignedByte() == 's');
    out.push(readText(in, pool));
  }
}

// The reference comes from the constant pool and must not outlive it.
const RString& readAnnotationStringParameter(DataInput& in, const ConstantPool& pool) {
  enterValue(in, pool, 's');
  return readText(in, pool);
}

int getIntValue(DataInput& in, const ConstantPool& pool) {
  enterValue(in, pool, 'I');
  // The operand is not the number itself but the index of its entry in the constant pool.
  return pool.get<ConstantIntInfo>(in.readUnsignedShort()).getValue();
}

CallbackParameterKind kindOf(std::string_view annotationType) {
  for (const auto& [type, kind] : PARAMETER_KINDS) {
    if (type == annotationType) return kind;
  }
  return CallbackParameterKind::NotAnnotated;
}

// Takes in one annotation of a parameter. With Param(2) and Out, the parameter gets the kind
// Param, the index 2 and the out mark, in whichever order they come.
void readParameterAnnotation(DataInput& in, const ConstantPool& pool, CallbackParameter& parameter) {
  const RString& type = readText(in, pool);
  const CallbackParameterKind kind = kindOf(type);
  // Stays -1 for every kind but Param, the only one whose value is read.
  int index = -1;
  if (kind == CallbackParameterKind::Param) {
    index = getIntValue(in, pool);
  } else {
    skipAnnotationElements(in);
  }

  // This must come before the return below, because Out has no kind of its own and counts as
  // NotAnnotated there.
  if (type == "Lcom/quorvex/probes/Out;") parameter.out = true;
  if (kind == CallbackParameterKind::NotAnnotated) return;
  if (parameter.kind == CallbackParameterKind::NotAnnotated) {
    parameter.kind = kind;
    parameter.index = index;
  } else {
    // A second kind contradicts the first, as with Param and This on one parameter. A third
    // changes nothing, since Ambiguous is not NotAnnotated either.
    parameter.kind = CallbackParameterKind::Ambiguous;
  }
}

}  // namespace

bool AnnotationsAttribute::hasMatchingAnnotation(const RString& pattern, const ConstantPool& pool) const {
  DataInput in = openBody();
  for (int count = in.readUnsignedShort(); count > 0; count--) {
    // The pattern is compared with the descriptor, such as "Lorg/example/Marker;", not with the
    // dotted name. Leaving in the middle of the input does no harm, as each call opens the body
    // afresh.
    if (wildcardMatchRS(pattern, readText(in, pool))) return true;
    skipAnnotationElements(in);
  }
  return false;
}

bool AnnotationsAttribute::hasMatchingAnnotation(const RString& pattern, const AttributeList& attributes,
                                                 const ConstantPool& pool) {
  // An empty pattern asks for no annotation, so it matches even where there are none.
  bool matches = pattern.isEmpty();
  attributes.forEach<AnnotationsAttribute>([&](const AnnotationsAttribute& annotations) {
    // The loop cannot be left early, but once there is a match the remaining attributes are not
    // parsed.
    matches = matches || annotations.hasMatchingAnnotation(pattern, pool);
  });
  return matches;
}

// Sets or extends only what an annotation mentions. The rest keeps the caller's values, so the
// caller must supply the defaults.
void AnnotationsAttribute::fillMethodPatterns(const ConstantPool& pool, RVector<RString>& patterns, RString& instanceOf,
                                              RVector<RString>& retransformIfInstanceOf,
                                              bool& discardThrownException) const {
  DataInput in = openBody();
  for (int count = in.readUnsignedShort(); count > 0; count--) {
    const RString& type = readText(in, pool);
    if (type == "Lcom/quorvex/probes/MethodPattern;") {
      readAnnotationStringArray(in, pool, patterns);
    } else if (type == "Lcom/quorvex/probes/InstanceOf;") {
      // Turned into the JVM's internal form: "java.sql.Driver" becomes "java/sql/Driver". The two
      // lists are stored as they are written.
      instanceOf = readAnnotationStringParameter(in, pool).replace('.', '/');
    } else if (type == "Lcom/quorvex/probes/RetransformIfInstanceOf;") {
      readAnnotationStringArray(in, pool, retransformIfInstanceOf);
    } else {
      // These annotations are skipped whole, as only the presence of DiscardThrownException
      // matters.
      skipAnnotationElements(in);
      if (type == "Lcom/quorvex/probes/DiscardThrownException;") discardThrownException = true;
    }
  }
}

void ParameterAnnotationsAttribute::fillCallbackParameters(const ConstantPool& pool,
                                                           const RVector<RString>& parameterTypes,
                                                           RVector<CallbackParameter>& out) const {
  DataInput in = openBody();
  const int parameterCount = in.readUnsignedByte();
  for (int i = 0; i < parameterCount; i++) {
    // The types are matched by position, so parameterTypes needs an entry for every parameter that
    // the attribute counts.
    CallbackParameter parameter{.type = parameterTypes[i]};
    for (int count = in.readUnsignedShort(); count > 0; count--) readParameterAnnotation(in, pool, parameter);
    // A parameter without annotations is added too, so that the entries keep the order and number
    // of the parameters.
    out.push(std::move(parameter));
  }
}
