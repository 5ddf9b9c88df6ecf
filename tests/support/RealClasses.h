#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/Jvm.h"

// Thousands of classes that others have compiled, and the JVM's verdict on them.

// Each is the name of a JDK module, such as "java.base", or the absolute path of a jar or a directory.
using ClassSources = std::vector<std::string>;

// Libraries from Debian, compiled by javac, by scalac and by Clojure.
ClassSources thirdPartyJars();

// The class files of the sources; without any, those of the whole runtime image of the JVM under test.
std::vector<std::string> classFilesOf(const ClassSources& sources);

// By internal class name: "ok", or the class of the error with its message behind a tab.
using LinkOutcomes = std::map<std::string, std::string>;

// Links every class of the sources under -Xverify:all, in a JVM that may have been given an agent. Another main class
// has to pass the sources on to classes.LinkClasses; its own arguments come before them.
//
//   Jvm plain, woven;
//   EXPECT_THAT(differences(linkClasses(plain, sources), linkClasses(woven.agent("..."), sources)), IsEmpty());
LinkOutcomes linkClasses(Jvm& jvm, const ClassSources& sources, const std::string& mainClass = "classes.LinkClasses",
                         Jvm::Arguments arguments = {});

// The classes that did not fare the same, messages aside, each with what it got. No outcomes at all are a difference.
std::vector<std::string> differences(const LinkOutcomes& expected, const LinkOutcomes& actual);
