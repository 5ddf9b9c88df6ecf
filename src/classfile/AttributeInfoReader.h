#pragma once

#include "classfile/AttributeInfo.h"

class AttributeInfoReader {
 public:
  // Reads one attribute. A name counts only where the format defines it; anywhere else the JVM ignores it, and so it
  // gives an UnknownAttribute. A body that does not fill its stated length exactly is an error.
  static std::unique_ptr<AttributeInfo> create(DataInput& in, const ConstantPool& pool, AttributeOwner owner);
};
