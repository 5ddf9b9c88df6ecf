/*
 * Renders JVM descriptors as source-style type names, and checks and splits method patterns
 * written by users. For a method descriptor, the end of the parameter list is found first, then
 * one type at a time is taken off the front, and its leading '[' are counted and put back as "[]"
 * after the name. A pattern is cut at its first ':', '(' and ')', and its pieces are checked in
 * the order class, method, return type, parameters, up to the first error.
 */
#include "foundation/SignatureUtil.h"

#include <algorithm>

namespace {

constexpr size_t NOT_FOUND = std::string_view::npos;

// Empty for a letter that names no primitive type.
std::string_view primitiveName(char letter) {
  switch (letter) {
    case 'B':
      return "byte";
    case 'C':
      return "char";
    case 'D':
      return "double";
    case 'F':
      return "float";
    case 'I':
      return "int";
    case 'J':
      return "long";
    case 'S':
      return "short";
    case 'Z':
      return "boolean";
    default:
      return {};
  }
}

size_t countDimensions(std::string_view type) {
  // For a text of nothing but '[' the search answers npos; the minimum makes that the length,
  // which callers can pass to substr() without an exception.
  return std::min(type.find_first_not_of('['), type.size());
}

void appendBrackets(RString& text, size_t dimensions) {
  for (size_t i = 0; i < dimensions; i++) text.append("[]");
}

RString dotted(std::string_view internalName) {
  return RString(internalName).replace('/', '.');
}

RString elementTypeName(std::string_view type) {
  if (type == "V") return "void";
  // Only a one-letter text can be a primitive: "I" gives "int", while "Item" is taken for a class
  // name.
  if (type.size() == 1 && !primitiveName(type[0]).empty()) return RString(primitiveName(type[0]));
  if (type.starts_with('L') && type.ends_with(';')) return dotted(type.substr(1, type.size() - 2));
  return dotted(type);
}

void appendParameter(RString& text, std::string_view type) {
  const size_t dimensions = countDimensions(type);
  const std::string_view element = type.substr(dimensions);
  if (element.starts_with('L')) {
    // "La/B;" has its ';' at 4, which gives the 3 bytes "a/B". Without a ';' the count is huge and
    // substr() clips it to the rest of the text.
    text.append(dotted(element.substr(1, element.find(';') - 1)));
  } else if (!element.empty()) {
    text.append(primitiveName(element[0]));
  }
  appendBrackets(text, dimensions);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Not isalpha: its answer depends on the locale of the host process.
bool isLetter(char c) {
  // Where char is signed, bytes from 0x80 up are negative; the cast lets the bytes of a UTF-8 name
  // pass.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}

// False when the part starts with '@' but is not "@annotation name".
bool splitAnnotatedName(const RString& part, RString& name, RString& annotation) {
  if (!part.startsWith("@")) {
    name = part;
    return true;
  }
  const int blank = part.lastIndexOf(' ');
  // -1 means no blank at all, and 1 an empty annotation. In "@a.B run" the blank is at 4, which
  // gives "a.B" and "run".
  if (blank <= 1) return false;
  annotation = part.substring(1, blank).trim();
  name = part.substring(blank + 1);
  return true;
}

// These four return the error text, or an empty one.

RString parseClassPart(const RString& part, RString& name, RString& annotation) {
  if (!splitAnnotatedName(part, name, annotation)) {
    return "class pattern with annotation is invalid, must be: @<annotation pattern> <class pattern>";
  }
  if (!isValidTypeName(name, true)) return concat("class name pattern is invalid: ", name);
  if (!annotation.isEmpty() && !isValidTypeName(annotation, true)) {
    return concat("class annotation pattern is invalid: ", annotation);
  }
  return {};
}

RString parseMethodPart(const RString& part, RString& name, RString& annotation) {
  if (!splitAnnotatedName(part, name, annotation)) {
    return "method pattern with annotation is invalid, must be: @<annotation pattern> <method pattern>";
  }
  // Angle brackets fail the identifier check, so these two names pass by exact match only; "<*>"
  // is refused.
  if (!isValidJavaIdentifier(name, true) && name != "<init>" && name != "<clinit>") {
    return concat("method name pattern is invalid: ", name);
  }
  if (!annotation.isEmpty() && !isValidTypeName(annotation, true)) {
    return concat("method annotation pattern is invalid: ", annotation);
  }
  return {};
}

RString parseReturnType(const RString& part, RString& returnType) {
  if (part.isEmpty() || part.endsWith(")")) {
    returnType = "*";
    return {};
  }
  returnType = part;
  if (!isValidParameterTypePattern(returnType)) return concat("return type pattern is invalid: ", returnType);
  expandJavaLangType(&returnType);
  return {};
}

RString parseParameters(const RString& list, RString& params) {
  RVector<RString> pieces;
  list.split(",", pieces);
  // split() drops empty pieces but not blank ones, so "( )" arrives as one blank piece and must
  // mean no parameters. In "(int, )" the blank piece is reported as invalid.
  if (pieces.size() == 1 && pieces[0].trim().isEmpty()) pieces.clear();

  params.append("(");
  for (int i = 0; i < pieces.size(); i++) {
    RString type = pieces[i].trim();
    if (!isValidParameterTypePattern(type)) return concat("parameter pattern is invalid: ", type);
    expandJavaLangType(&type);
    params.appendAll(i > 0 ? ", " : "", type);
  }
  params.append(")");
  return {};
}

}  // namespace

RString SignatureUtil::convertClassSignatureToFullName(std::string_view signature) {
  const size_t dimensions = countDimensions(signature);
  RString name = elementTypeName(signature.substr(dimensions));
  appendBrackets(name, dimensions);
  return name;
}

RString SignatureUtil::convertInternalNameToFullName(std::string_view internalName) {
  return internalName.starts_with('[') ? convertClassSignatureToFullName(internalName) : dotted(internalName);
}

RString SignatureUtil::convertMethodSignatureToParameters(std::string_view descriptor) {
  const int end = findParametersEnd(descriptor);
  // The end is 1 for an empty list, as in "()V", and -1 without a ')'.
  if (end <= 1) return "()";

  RString text = "(";
  // Each takeType() shortens the view by at least one byte, which ends the loop. For "(I[J)V" the
  // view starts as "I[J".
  for (std::string_view types = descriptor.substr(1, end - 1); !types.empty();) {
    if (text.length() > 1) text.append(", ");
    appendParameter(text, takeType(types));
  }
  text.append(")");
  return text;
}

RString SignatureUtil::getReturnTypeFromMethodSignature(std::string_view descriptor) {
  const int end = findParametersEnd(descriptor);
  return end > 0 ? convertClassSignatureToFullName(descriptor.substr(end + 1)) : "void";
}

int SignatureUtil::findParametersEnd(std::string_view descriptor) {
  for (size_t at = 0; at < descriptor.size(); at++) {
    if (descriptor[at] == ')') return static_cast<int>(at);
    // Skips the class name, so that a ')' inside it does not end the list. Without a ';' the loop
    // ends here, and "(La)V" gets its answer, 3, from the search below.
    if (descriptor[at] == 'L') at = std::min(descriptor.find(';', at), descriptor.size());
  }
  // A class name that lacks its ';' may have swallowed the bracket.
  const size_t last = descriptor.rfind(')');
  return last == NOT_FOUND ? -1 : static_cast<int>(last);
}

std::string_view SignatureUtil::takeType(std::string_view& types) {
  // The index of the type's final byte: 1 for "[J", 4 for "La/B;". In a cut-off text it may equal
  // the size, so the prefix removed below is measured on the clipped type.
  size_t last = countDimensions(types);
  if (types.substr(last).starts_with('L')) last = std::min(types.find(';', last), types.size());
  const std::string_view type = types.substr(0, last + 1);
  types.remove_prefix(type.size());
  return type;
}

RString SignatureUtil::parseMethodPattern(const RString& pattern, RString& classPattern, RString& methodPattern,
                                          RString& params, RString& returnType, RString& classAnnotation,
                                          RString& methodAnnotation) {
  const int colon = pattern.indexOf(':');
  const int open = pattern.indexOf('(');
  const int close = pattern.indexOf(')');
  // A missing '(' or ')' is -1 and fails these comparisons too. "a.B:run(int) long" has 3, 7 and
  // 11, and splits into "a.B", "run", "int" and "long".
  if (colon < 0 || open < colon || close < open) return "invalid pattern syntax, must be <class>:<method>(<params>)";

  RString error = parseClassPart(pattern.substring(0, colon).trim(), classPattern, classAnnotation);
  if (!error.isEmpty()) return error;
  error = parseMethodPart(pattern.substring(colon + 1, open).trim(), methodPattern, methodAnnotation);
  if (!error.isEmpty()) return error;
  error = parseReturnType(pattern.substring(close + 1).trim(), returnType);
  if (!error.isEmpty()) return error;
  return parseParameters(pattern.substring(open + 1, close), params);
}

bool isValidJavaIdentifier(std::string_view name, bool allowWildcard) {
  // The empty test must precede the read of name[0]. It also makes isValidTypeName() refuse "a..b"
  // and "a.".
  if (name.empty() || isDigit(name[0])) return false;
  return std::ranges::all_of(
      name, [&](char c) { return isLetter(c) || isDigit(c) || c == '$' || c == '_' || (c == '*' && allowWildcard); });
}

bool isValidTypeName(std::string_view name, bool allowWildcard) {
  for (size_t dot = name.find('.'); dot != NOT_FOUND; dot = name.find('.')) {
    if (!isValidJavaIdentifier(name.substr(0, dot), allowWildcard)) return false;
    name.remove_prefix(dot + 1);
  }
  return isValidJavaIdentifier(name, allowWildcard);
}

bool isValidParameterTypePattern(std::string_view pattern) {
  const size_t bracket = std::min(pattern.find_first_of("[]"), pattern.size());
  const std::string_view suffix = pattern.substr(bracket);
  // For "int[][]" the suffix is "[][]"; doubled brackets, as in "int[[]]", are refused. A '*' may
  // stand in the name or in the suffix.
  return isValidTypeName(pattern.substr(0, bracket), true) && !suffix.starts_with(']') && !suffix.ends_with('[') &&
         suffix.find("[[") == NOT_FOUND && suffix.find("]]") == NOT_FOUND &&
         suffix.find_first_not_of("[]*") == NOT_FOUND;
}

void expandJavaLangType(RString* type) {
  constexpr std::string_view SHORT_NAMES[] = {"String", "String[]", "Object", "Object[]", "Class"};
  // Only whole spellings match: "String[]" is expanded, while "String[][]" and "Str*" stay as
  // written.
  if (std::ranges::count(SHORT_NAMES, notNull(type)->view()) > 0) *type = concat("java.lang.", *type);
}
