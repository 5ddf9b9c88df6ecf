#pragma once

#include <array>

// The option texts that the environment adds before and after the agent's argument.
constexpr const char* ZFX_STARTUP_OPTIONS_PRE = "ZFX_STARTUP_OPTIONS_PRE";
constexpr const char* ZFX_STARTUP_OPTIONS_POST = "ZFX_STARTUP_OPTIONS_POST";

// The environment variables that applying the options may set.

constexpr const char* JAVA_TOOL_OPTIONS = "JAVA_TOOL_OPTIONS";
constexpr const char* LD_LIBRARY_PATH = "LD_LIBRARY_PATH";
constexpr const char* MIREVANTOR_REPOSITORY = "MIREVANTOR_REPOSITORY";

inline constexpr std::array VARIABLES_SET_BY_OPTIONS{JAVA_TOOL_OPTIONS, LD_LIBRARY_PATH, MIREVANTOR_REPOSITORY};
