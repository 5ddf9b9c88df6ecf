/*
 * Lists directories through a stream that closes itself, and finds the files of a class by listing
 * its package directory and comparing names; no class file is opened.
 */
#include "platform/FileSearch.h"

#include <dirent.h>

#include <memory>
#include <string_view>

#include "foundation/Logger.h"
#include "platform/FileUtils.h"

namespace {

using DirectoryStream = std::unique_ptr<DIR, int (*)(DIR*)>;

DirectoryStream openDirectory(const RString& path) {
  // After a failed opendir() the pointer is null, for which unique_ptr never calls closedir().
  return {opendir(withTrailingSlash(path).c_str()), &closedir};
}

bool isClassFileOf(std::string_view fileName, std::string_view simpleName) {
  if (!fileName.starts_with(simpleName)) {
    return false;
  }
  // For "Map", the rests ".class" and "$Entry.class" match, while "MapUtils.class" leaves
  // "Utils.class" and does not.
  const std::string_view rest = fileName.substr(simpleName.size());
  return rest == ".class" || (rest.starts_with('$') && rest.ends_with(".class"));
}

}  // namespace

bool FileSearch::isDirectory(const RString& path) {
  return openDirectory(path) != nullptr;
}

void FileSearch::listFiles(const RString& directory, RVectorSafe<RString>* out) {
  notNull(out);
  if (const DirectoryStream stream = openDirectory(directory)) {
    while (const dirent* entry = readdir(stream.get())) {
      out->push(RString(entry->d_name));
    }
  }
}

void FileSearch::findClasses(const RString& root, const RString& className, RVectorSafe<RString>* out) {
  notNull(out);
  const RString relativePath = className.replace('.', '/');
  // Counts the last slash in: "java.util.Map" gives 10, so root "/cp" makes the directory
  // "/cp/java/util/", to which bare names can be appended, and the simple name "Map".
  const int packageLength = relativePath.lastIndexOf('/') + 1;
  const RString directory = withTrailingSlash(root) + relativePath.substring(0, packageLength);
  const RString simpleName = relativePath.substring(packageLength);

  RVectorSafe<RString> names;
  listFiles(directory, &names);
  for (const RString& name : names) {
    if (isClassFileOf(name, simpleName)) {
      out->push(directory + name);
    }
  }
}
