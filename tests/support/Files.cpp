/*
 * Gives tests a temporary directory and simple ways to write, read, list and split files.
 */
#include "support/Files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDirectory::TempDirectory() {
  std::string pattern = fs::temp_directory_path() / "mirevantor-test-XXXXXX";
  // mkdtemp replaces the X's in place, so afterwards the pattern is the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
  myPath = pattern;
}

TempDirectory::~TempDirectory() {
  // With an error code remove_all reports instead of throwing, which would end the program in a
  // destructor.
  std::error_code ignored;
  fs::remove_all(myPath, ignored);
}

std::string contentsOf(const fs::path& file) {
  std::ostringstream contents;
  contents << std::ifstream(file, std::ios::binary).rdbuf();
  return std::move(contents).str();
}

void putFile(const fs::path& file, std::string_view contents) {
  // A bare file name has an empty parent; made absolute, it has the working directory.
  fs::create_directories(fs::absolute(file).parent_path());
  std::ofstream out(file, std::ios::binary);
  // Without the flush a late write error would go unnoticed in the stream's destructor.
  if (!(out << contents << std::flush)) throw std::runtime_error("cannot write " + file.string());
}

std::vector<fs::path> filesIn(const fs::path& directory, std::string_view suffix) {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(directory, ignored)) {
    if (entry.is_regular_file(ignored) && entry.path().string().ends_with(suffix)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
