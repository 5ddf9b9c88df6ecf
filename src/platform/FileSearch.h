#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"

// Looks into directories. An empty path stands for "/"; a directory that cannot be read counts as absent.
// Results are appended in the order of the directory stream.
class FileSearch {
 public:
  FileSearch() = delete;

  static bool isDirectory(const RString& path);

  // The bare names of all entries, "." and ".." included.
  static void listFiles(const RString& directory, RVectorSafe<RString>* out);

  // The full paths of the class files of a class (dotted name) and of its nested classes under a class-path root.
  static void findClasses(const RString& root, const RString& className, RVectorSafe<RString>* out);
};
