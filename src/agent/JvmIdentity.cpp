#include "agent/JvmIdentity.h"

#include <cstdio>
#include <optional>

#include "agent/StartupResult.h"
#include "options/Options.h"
#include "platform/JvmtiUtils.h"

namespace {

// The highest JVMTI version numbers of these JVMs.
constexpr jint JVMTI_OF_JAVA_5 = 0x30010154;
constexpr jint JVMTI_OF_JAVA_6_UPDATE_3 = 0x30010169;
constexpr jint JVMTI_OF_JAVA_8 = 0x3008ffff;

constexpr int LAST_HOTSPOT_OF_JAVA_6 = 20;
// The newest feature release that the tests run on. A first release above it ("26+35") is refused; updates of any
// release pass, since only a first release has a plain number.
constexpr int LAST_KNOWN_JAVA = 25;
constexpr const char* IBM_JAVA_6_SR3_DATE = "20081105";
constexpr const char* LAST_RELEASE_FOR_JAVA_5 = "0.8";

RString toHex(jint value) {
  char digits[sizeof "12345678"];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
  return digits;
}

std::optional<long long> toNumber(std::string_view text) {
  bool error = false;
  const long long number = RString::parseLongExt(RString(text).c_str(), &error);
  return error ? std::nullopt : std::optional(number);
}

void printUnsupportedOldJavaVersionMessage() {
  printCannotStart(
      concat("Java 6 or newer is required. To profile on Java 5, use Quorvex Mirevantor ", LAST_RELEASE_FOR_JAVA_5));
}

void printUnsupportedFutureJavaVersionMessage(const RString& version) {
  printCannotStart(concat("Java version ", version,
                          " is not supported. Please check whether a newer version of Quorvex Mirevantor that supports "
                          "it exists. You may also disable the version check by specifying the startup option "
                          "'_no_java_version_check' at your own risk because we do not guarantee it would run trouble "
                          "free."));
}

// Before Java 9, "java.vm.version" held the version of HotSpot itself, such as "20.45-b01".
bool isHotSpotOfJava6(const JvmIdentity& jvm) {
  if (jvm.jvmtiVersion > JVMTI_OF_JAVA_8 || jvm.version.length() <= 3 || jvm.version.charAt(2) != '.') return false;
  const long long major = toNumber(jvm.version.view().substr(0, 2)).value_or(0);
  return major != 0 && major <= LAST_HOTSPOT_OF_JAVA_6;
}

bool ourMayHoldRefusedArchiveObjects = false;

// The first number of "java.vm.version" is the feature release since Java 9, and the archive's own regions of the heap
// came with JDK 16 and went with JDK 21.
bool hasOpenArchiveRegions(const JvmIdentity& jvm) {
  if (!ourIsJava9orNewer || ourIsIBM || ourIsJRockit || !jvm.info.contains("sharing")) return false;
  const std::string_view version = jvm.version.view();
  const long long feature = toNumber(version.substr(0, version.find_first_not_of("0123456789"))).value_or(0);
  return feature >= 16 && feature <= 20;
}

void setFlavourFlags(const JvmIdentity& jvm) {
  ourIsOpenJ9 = jvm.vendor.contains("OpenJ9");
  ourIsIBM = ourIsOpenJ9 || jvm.vendor.startsWith("IBM");
  ourIsJRockitR28 = jvm.vendor.startsWith("Oracle") && jvm.version.contains("R2");
  ourIsJRockit = ourIsJRockitR28 || jvm.vendor.startsWith("BEA");
  ourIsJava6 = ourIsJRockit || isHotSpotOfJava6(jvm) ||
               (ourIsIBM && (jvm.version == "2.4" || getSystemProperty("java.class.version") == "50.0"));
  ourIsJava9orNewer = jvm.jvmtiVersion > JVMTI_OF_JAVA_8;
  ourMayHoldRefusedArchiveObjects = hasOpenArchiveRegions(jvm);
}

void refuseOldJvm(const JvmIdentity& jvm) {
  if (ourIsJRockit) {
    if (jvm.version.contains("1.5.0")) {
      printUnsupportedOldJavaVersionMessage();
      throw StartupRefusal{StartupResult::JRockitJava5};
    }
  } else if (ourIsIBM) {
    if (jvm.info < RString(IBM_JAVA_6_SR3_DATE)) {
      refuseStart(StartupResult::OldIbmJava, concat("unsupported version of IBM Java (", jvm.info,
                                                    "). Use IBM Java 6 SR3 or newer, or Oracle Java."));
    }
  } else if (jvm.jvmtiVersion <= JVMTI_OF_JAVA_6_UPDATE_3) {
    refuseStart(StartupResult::OldJava6, concat("unsupported old Java version (JVMTI version = ",
                                                toHex(jvm.jvmtiVersion), "). Use Java 6 update 4 or newer."));
  }
}

// Only a first release ("12+33", "12-ea+33") has a plain number. Its updates ("12.0.1+12") pass.
void refuseFutureJvm(const JvmIdentity& jvm) {
  const std::string_view version = jvm.version.view();
  if (toNumber(version.substr(0, version.find_first_of("-+"))).value_or(0) > LAST_KNOWN_JAVA) {
    printUnsupportedFutureJavaVersionMessage(jvm.version);
    throw StartupRefusal{StartupResult::FutureJava};
  }
}

}  // namespace

JvmIdentity identifyJvm() {
  JvmIdentity jvm;
  CHECK_JVMTI(ourJVMTI->GetVersionNumber(&jvm.jvmtiVersion));
  if (jvm.jvmtiVersion <= JVMTI_OF_JAVA_5) {
    printUnsupportedOldJavaVersionMessage();
    throw StartupRefusal{StartupResult::Java5};
  }

  jvmtiPhase phase{};
  ourJVMTI->GetPhase(&phase);
  Logger::message(concat("phase: ", static_cast<int>(phase)));
  Logger::message(concat("jvmtiVersion: ", toHex(jvm.jvmtiVersion)));

  jvm.vendor = getSystemProperty("java.vm.vendor");
  jvm.version = getSystemProperty("java.vm.version");
  jvm.info = getSystemProperty("java.vm.info");
  Logger::message(concat("vendor: ", jvm.vendor));
  Logger::message(concat("version: ", jvm.version));
  Logger::message(concat("info: ", jvm.info));

  setFlavourFlags(jvm);
  Logger::message(concat("isJava6: ", ourIsJava6));
  return jvm;
}

void checkJvmIsSupported(const JvmIdentity& jvm) {
  refuseOldJvm(jvm);
  if (ourIsJava9orNewer && !ourOptions.isInternalOption("_no_java_version_check")) refuseFutureJvm(jvm);
}

RString describeJvm(const JvmIdentity& jvm) {
  return concat("JVMTI ", toHex(jvm.jvmtiVersion), "; ", jvm.version, "; ", jvm.vendor, "; ", jvm.info,
                ourIsJRockit ? "; [JRockit]" : "", ourIsIBM ? "; [IBM]" : "",
                ourIsJava9orNewer ? "; [Java 9 or newer]" : "");
}

bool mayHoldRefusedArchiveObjects() {
  return ourMayHoldRefusedArchiveObjects;
}

void printJvmFlavour() {
  std::printf("ourIsJava6=%d\nourIsJava9orNewer=%d\nourIsIBM=%d\nourIsJRockit=%d\n", ourIsJava6, ourIsJava9orNewer,
              ourIsIBM, ourIsJRockit);
  std::fflush(stdout);
}

RString getSystemProperty(const char* name) {
  JvmtiMemory<char> value;
  ourJVMTI->GetSystemProperty(name, value.out());
  return value ? value.get() : "";
}

void dumpSystemProperties() {
  Logger::message("---------------------------------------");
  Logger::message("Dumping all system properties via JVMTI");
  Logger::message("---------------------------------------");

  jint count = 0;
  JvmtiMemory<char*> names;
  if (ourJVMTI->GetSystemProperties(&count, names.out()) != JVMTI_ERROR_NONE) count = 0;
  RVectorSafe<RString> lines;
  for (char* text : names.first(count)) {
    const JvmtiMemory<char> name(text);
    lines.push(concat("  ", text, '=', getSystemProperty(text)));
  }
  lines.sort();
  for (const RString& line : lines) Logger::message(line);

  Logger::message("----------------------------------");
}
