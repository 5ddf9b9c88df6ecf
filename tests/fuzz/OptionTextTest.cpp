#include "options/Mirevantor.h"
#include "options/StartupFixture.h"
#include "support/Fuzz.h"

namespace {

using OptionText = StartupFixture;

const std::vector<std::string> SEEDS = {
    "sampling,monitors,alloceach=10,allocsizelimit=4096,port=10001-10010,ideport=63342,onexit=snapshot",
    "telemetrylimit=596523,telemetry_point_limit=2147483647,telemetryperiod=1001,deadthreadlimit=1",
    "dir=ZFXQUOTED2f746d702f612c62,sessionname={default}-{HOME},log_file_size_limit=20000,tmpdir=a\" 'b",
    "probe_off=.Ant,probe_on=a.B,probe_auto=*e*,probe_disable=.T*,disableall,exceptions=on,repository=r",
    "periodicmem=60,periodicperf=ZFXQUOTED3630,probetablelengthlimit=7,debug=all,_page_size=-4,_agent_cp=ZFXQUOTED41",
};

void expectUsable(const StartupSettings& settings) {
  EXPECT_GE(std::min({settings.telemetryLimit, settings.deadThreadLimit, settings.probeTableLengthLimit}), 1);
  EXPECT_GE(std::min({settings.telemetryPeriodMs, settings.allocationRecordEach, settings.allocationSizeLimit}), 0);
  EXPECT_LE(settings.minPort, settings.maxPort);
  EXPECT_LE(settings.maxPort, 65535);
  EXPECT_FALSE(settings.tracing || canInstrument());
}

TEST_F(OptionText, IsRefusedOrGivesUsableSettings) {
  fuzz(SEEDS, [&](const std::string& input) {
    const RString text = input.c_str();  // the JVM hands over a C string
    const StartupAttempt attempt;
    ourOptions.initializeLogger(text);
    // The text may have named any directory: no log file must be created.
    Logger::resetSettings();
    Logger::ourQuiet = Logger::ourLogFileCreated = true;

    ourCapabilities.set(CAP_HEAP_SAMPLING);
    Mirevantor::initializeEnvironmentVariables("/opt/m/64/libmirevantor.so");
    if (ourOptions.parseOptions(text, ourCapabilities, true).isEmpty()) {
      expectUsable(ourOptions.settings());
      EXPECT_STREQ(Options::validateOptions(text).c_str(), "");
    }
    ourOptions.getInternalInt("_page_size", 0);
    ourOptions.getInternalOption("_agent_cp");

    // Whatever the text holds, a child sees it as one item and drops it whole.
    Mirevantor::forgetSetUp();
    Mirevantor::initializeEnvironmentVariables("/opt/m/64/libmirevantor.so");
    Mirevantor::setJavaToolOptionsWithoutAgent();
    EXPECT_EQ(variable(JAVA_TOOL_OPTIONS), "");
  });
}

}  // namespace
