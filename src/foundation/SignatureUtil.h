#pragma once

#include <string_view>

#include "foundation/RString.h"

// Turns the JVM's spelling of types into the Java source spelling that users read, and checks the method patterns
// that they write. Stateless. The conversions accept any text: what they do not understand is copied or skipped.
class SignatureUtil {
 public:
  // "[I" gives "int[]", "Ljava/lang/String;" and "java/lang/String" give "java.lang.String".
  static RString convertClassSignatureToFullName(std::string_view signature);

  // For the name in a Class constant or a load event: "B" is a class here, and only an array is named by a descriptor.
  static RString convertInternalNameToFullName(std::string_view internalName);

  // "(ILjava/lang/String;[J)V" gives "(int, java.lang.String, long[])".
  static RString convertMethodSignatureToParameters(std::string_view descriptor);

  // "()[I" gives "int[]"; a text without a parameter list gives "void".
  static RString getReturnTypeFromMethodSignature(std::string_view descriptor);

  // The position of the ')' that ends a method descriptor's parameters, or -1. A class name may hold ')' as well.
  static int findParametersEnd(std::string_view descriptor);

  // Takes the first field descriptor off a run of them, such as "I[JLa/B;".
  static std::string_view takeType(std::string_view& types);

  // Splits "[@annotation ]class:[@annotation ]method(parameters)[ return type]", in which '*' is a wildcard.
  // Returns the error text, which is empty for a valid pattern. Pass the outputs empty; after an error they mean
  // nothing. `params` is spelled as by convertMethodSignatureToParameters, and a missing return type is "*".
  static RString parseMethodPattern(const RString& pattern, RString& classPattern, RString& methodPattern,
                                    RString& params, RString& returnType, RString& classAnnotation,
                                    RString& methodAnnotation);
};

// Bytes outside ASCII count as letters.
bool isValidJavaIdentifier(std::string_view name, bool allowWildcard);

// Identifiers joined by dots.
bool isValidTypeName(std::string_view name, bool allowWildcard);

// A type name with wildcards, and with or without array brackets.
bool isValidParameterTypePattern(std::string_view pattern);

// Puts "java.lang." before the few names that a pattern may leave unqualified.
void expandJavaLangType(RString* type);
