#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A fresh private directory, removed with its contents at the end of the scope.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return myPath; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return myPath / name; }

 private:
  std::filesystem::path myPath;
};

// The bytes of a file; empty when there is none.
std::string contentsOf(const std::filesystem::path& file);

// Replaces or creates the file, and the directories above it.
void putFile(const std::filesystem::path& file, std::string_view contents);

// The regular files in and below a directory whose names end in `suffix`, sorted; none when it does not exist.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& directory, std::string_view suffix = "");

std::vector<std::string> linesOf(const std::string& text);
