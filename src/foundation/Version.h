#pragma once

// What this build calls itself in logs, snapshots and answers to the Java side.

constexpr const char* SHORT_VERSION = MIREVANTOR_VERSION;  // starts every log line
constexpr const char* DOTTED_VERSION = MIREVANTOR_VERSION;
constexpr const char* FULL_VERSION = MIREVANTOR_VERSION "-b1";
constexpr const char* PRODUCT_IDENTIFICATION = "Quorvex Mirevantor " MIREVANTOR_VERSION "-b1";

constexpr const char* MAKER_WEB_ADDRESS = "https://quorvex.example";

constexpr bool IS_64_BIT_PROCESS = sizeof(void*) == 8;
constexpr const char* PLATFORM_NAME = IS_64_BIT_PROCESS ? "linux-x86-64" : "linux-x86-32";

// Twelve digits: year, month, day, hour and minute (UTC) at which the build was configured.
const char* getBuildStamp();
