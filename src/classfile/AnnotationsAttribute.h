#pragma once

#include "classfile/AttributeInfo.h"
#include "classfile/CallbackParameter.h"

// Annotations stay bytes and are read on request, so a malformed one is an error only then.

class AnnotationsAttribute final : public RawAttribute<AttributeKind::Annotations> {
 public:
  static constexpr std::string_view NAME_RUNTIME_INVISIBLE = "RuntimeInvisibleAnnotations";
  static constexpr std::string_view NAME_RUNTIME_VISIBLE = "RuntimeVisibleAnnotations";

  using RawAttribute::RawAttribute;

  // The wildcard pattern is matched against type descriptors, as in "Lcom/quorvex/probes/*;".
  bool hasMatchingAnnotation(const RString& pattern, const ConstantPool& pool) const;

  // Looks at visible and invisible annotations. An empty pattern matches even where there are none.
  static bool hasMatchingAnnotation(const RString& pattern, const AttributeList& attributes, const ConstantPool& pool);

  // Reads the annotations of a probe class, and leaves alone the outputs for which it has none. `instanceOf` becomes
  // an internal name; the two lists are appended to as the author wrote them.
  void fillMethodPatterns(const ConstantPool& pool, RVector<RString>& patterns, RString& instanceOf,
                          RVector<RString>& retransformIfInstanceOf, bool& discardThrownException) const;
};

class ParameterAnnotationsAttribute final : public RawAttribute<AttributeKind::ParameterAnnotations> {
 public:
  static constexpr std::string_view NAME = "RuntimeInvisibleParameterAnnotations";

  using RawAttribute::RawAttribute;

  // Appends the parameters that the attribute lists. They may be fewer than the types; more are an error.
  void fillCallbackParameters(const ConstantPool& pool, const RVector<RString>& parameterTypes,
                              RVector<CallbackParameter>& out) const;
};
