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
