#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

// Whether the parts occur in the text, each after the one before.
inline testing::AssertionResult holdsInOrder(const std::string& text, std::initializer_list<std::string> parts) {
  size_t position = 0;
  for (const std::string& part : parts) {
    position = text.find(part, position);
    if (position == std::string::npos) {
      return testing::AssertionFailure() << '"' << part << "\" is missing or out of order in:\n" << text;
    }
    position += part.size();
  }
  return testing::AssertionSuccess();
}

// The lines of the text that contain the part, each with its line break.
inline std::string linesWith(const std::string& text, const std::string& part) {
  std::string found;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    if (text.find(part, start) < end) found += text.substr(start, end - start);
    start = end;
  }
  return found;
}
