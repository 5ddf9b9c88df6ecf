// The load sequence in JVMs that are not at hand: old ones, other vendors', and ones that lack something.

#include <gmock/gmock.h>

#include <bit>
#include <cstring>
#include <set>

#include "agent/JVMTI_Agent.h"
#include "options/AgentState.h"
#include "platform/JavaGlobals.h"
#include "support/Files.h"

namespace {

using testing::HasSubstr;

// The fake has no JNI, so this is the result of an attach that has passed every other step.
constexpr int PASSED = 9;
// Two fewer than the 37 slots that the agent passes to a current JVM.
constexpr jint SLOTS_OF_OLD_JVMS = 35;

// Sets the reserved bits as well, so that no request can ask for more than this. Tests then take
// single capabilities away.
jvmtiCapabilities allCapabilities() {
  jvmtiCapabilities all;
  std::memset(&all, 0xff, sizeof all);
  return all;
}

// As much of a JVM as an attach meets before it needs JNI.
struct FakeJvm {
  // The defaults describe a JVM that passes; a test changes just what it is about.
  std::string vendor = "Debian";
  std::string version = "17.0.2+8";
  std::string info = "mixed mode";
  jint jvmtiVersion = 0x30110000;
  jvmtiCapabilities offered = allCapabilities();
  jvmtiJlocationFormat locationFormat = JVMTI_JLOCATION_JVMBCI;
  jint mostCallbackSlots = 100;
  int mostEnvironments = 100;

  // What the agent did.
  jvmtiCapabilities requested{};
  // The size of the last table that was passed, even if it was refused.
  jint callbackSlots = 0;
  std::set<jvmtiEvent> events{};
  // Those alive now: getEnv adds one and DisposeEnvironment takes one off.
  int environments = 0;
  std::string log{};

  int attach(const std::string& options = "");
};

// The JVM's function tables hold plain function pointers, which cannot carry a fake along. The
// functions find it here, and attach sets it before the agent runs.
FakeJvm* ourFake;

// The value is a strdup copy, to match the free in the fake's Deallocate.
jvmtiError getSystemProperty(jvmtiEnv*, const char* name, char** value) {
  const std::map<std::string, std::string> properties = {
      {"java.vm.vendor", ourFake->vendor}, {"java.vm.version", ourFake->version}, {"java.vm.info", ourFake->info}};
  if (!properties.contains(name)) return JVMTI_ERROR_NOT_AVAILABLE;
  *value = strdup(properties.at(name).c_str());
  return JVMTI_ERROR_NONE;
}

jvmtiError addCapabilities(jvmtiEnv* jvmti, const jvmtiCapabilities* request) {
  // Requests made through other environments are answered too, but must not overwrite the one that
  // the tests look at.
  if (jvmti == ourJVMTI) ourFake->requested = *request;
  const auto wanted = std::bit_cast<std::array<uint32_t, 4>>(*request);
  const auto offered = std::bit_cast<std::array<uint32_t, 4>>(ourFake->offered);
  // The capabilities are 128 single bits, compared here as four words. A bit that is wanted but
  // not offered survives the mask: 0b101 wanted and 0b001 offered leave 0b100. One such bit
  // refuses the whole request.
  const bool isOffered = std::ranges::equal(wanted, offered, [](uint32_t a, uint32_t b) { return (a & ~b) == 0; });
  return isOffered ? JVMTI_ERROR_NONE : JVMTI_ERROR_NOT_AVAILABLE;
}

jvmtiError setEventCallbacks(jvmtiEnv*, const jvmtiEventCallbacks*, jint size) {
  // The size comes in bytes: with pointers of 8 bytes, 296 bytes are 37 slots.
  ourFake->callbackSlots = size / static_cast<jint>(sizeof(void*));
  return ourFake->callbackSlots <= ourFake->mostCallbackSlots ? JVMTI_ERROR_NONE : JVMTI_ERROR_ILLEGAL_ARGUMENT;
}

jvmtiError setEventNotificationMode(jvmtiEnv*, jvmtiEventMode, jvmtiEvent event, jthread, ...) {
  // The mode is not looked at, so an event that was merely disabled would be in the set as well.
  ourFake->events.insert(event);
  return JVMTI_ERROR_NONE;
}

// Makes one function per field of the fake; T follows from the type of the table slot that it is
// assigned to. The field is read when the agent calls, so one table serves all fakes.
template <auto Field, typename T>
jvmtiError answer(jvmtiEnv*, T* out) {
  *out = ourFake->*Field;
  return JVMTI_ERROR_NONE;
}

// Takes on the signature of whichever slot it is assigned to. It writes to no out parameter, so
// the caller's variable keeps the value it had.
template <typename... Parameters>
jvmtiError succeed(Parameters...) {
  return JVMTI_ERROR_NONE;
}

// Slots that are not set here stay null. If the agent comes to use another JVMTI function, it must
// be added, or the call goes through a null pointer.
jvmtiInterface_1_ fakeJvmti() {
  jvmtiInterface_1_ table{};
  table.GetVersionNumber = answer<&FakeJvm::jvmtiVersion>;
  table.GetPotentialCapabilities = answer<&FakeJvm::offered>;
  table.GetJLocationFormat = answer<&FakeJvm::locationFormat>;
  table.GetSystemProperty = getSystemProperty;
  table.AddCapabilities = addCapabilities;
  table.SetEventCallbacks = setEventCallbacks;
  table.SetEventNotificationMode = setEventNotificationMode;
  table.GetPhase = succeed;
  table.GetErrorName = succeed;
  table.SetNativeMethodPrefix = succeed;
  table.AddToBootstrapClassLoaderSearch = succeed;
  table.Deallocate = [](jvmtiEnv*, unsigned char* memory) {
    free(memory);
    return JVMTI_ERROR_NONE;
  };
  // Deletes what getEnv created with new.
  table.DisposeEnvironment = [](jvmtiEnv* jvmti) {
    delete jvmti;
    ourFake->environments--;
    return JVMTI_ERROR_NONE;
  };
  return table;
}

jint getEnv(JavaVM*, void** env, jint version) {
  // Static because the environments keep a pointer to the table.
  static const jvmtiInterface_1_ functions = fakeJvmti();
  // JNI versions such as 0x00010006 are numerically below JVMTI_VERSION_1_0 (0x30010000), so every
  // request for a JNI environment ends here. The limit counts living environments: a disposed one
  // makes room again.
  if (version < JVMTI_VERSION_1_0 || ourFake->environments == ourFake->mostEnvironments) return JNI_EVERSION;
  ourFake->environments++;
  *env = new jvmtiEnv{&functions};
  return JNI_OK;
}

// Runs a real attach against this fake and returns its result. The log is read before the
// temporary directory goes away; if there is none, at(0) throws and the test fails.
int FakeJvm::attach(const std::string& options) {
  ourFake = this;
  JNIInvokeInterface_ functions{};
  functions.GetEnv = getEnv;
  JavaVM vm{&functions};
  const TempDirectory directory;
  // The agent gets a writable, null-terminated text through data(), so this is a string of its
  // own.
  std::string text = "logdir=" + directory.path().string() + ",tmpdir=" + directory.path().string() + ',' + options;
  const int result = Agent_OnAttach(&vm, text.data(), nullptr);
  log = contentsOf(filesIn(directory.path(), ".log").at(0));
  // Even an attach that got as far as PASSED has failed in the end, so it must have disposed of
  // all its environments. Leftovers would also reach the next attach, which runs in the same
  // process.
  EXPECT_EQ(environments, 0);
  EXPECT_EQ(ourJVMTI, nullptr);
  return result;
}

// The default 0x30010200 is JVMTI 1.2. Sampled allocation events came later, so their capability
// and the extra callback slots are withdrawn together; a JVM that lacks only the slots is refused.
FakeJvm oldJvm(const std::string& vendor, const std::string& version, const std::string& info = "",
               jint jvmtiVersion = 0x30010200) {
  FakeJvm jvm{vendor, version, info, jvmtiVersion};
  jvm.offered.can_generate_sampled_object_alloc_events = false;
  jvm.mostCallbackSlots = SLOTS_OF_OLD_JVMS;
  return jvm;
}

// The different results tell the refusals apart. The option _no_java_version_check lets 26+33 pass
// but does not help JRockit on Java 5, which still gets 4.
TEST(LoadSequence, RefusesJvmsThatAreTooOldOrTooNew) {
  const struct {
    FakeJvm jvm;
    int result;
    const char* logged;
    const char* options = "";
  } cases[] = {
      {oldJvm("Sun", "1.5", "", 0x30010154), 2, "Cannot start: Java 6 or newer is required. To profile on Java 5,"},
      {oldJvm("Sun", "1.6.0", "", 0x30010169), 15, "(JVMTI version = 30010169). Use Java 6 update 4 or newer."},
      {oldJvm("Sun", "20.45-b01", "", 0x3001016a), PASSED, "isJava6: 1"},
      {oldJvm("Oracle", "21.0-b17"), PASSED, "isJava6: 0"},
      {oldJvm("Oracle", "25-b01"), PASSED, "JVMTI 30010200; 25-b01; Oracle; \n"},
      {oldJvm("BEA", "R27-1.5.0_22"), 4, "To profile on Java 5,", "_no_java_version_check"},
      {oldJvm("Oracle", "R28.2.7", "", 0x30010155), PASSED, "; [JRockit]\n"},
      {oldJvm("IBM", "2.4", "2008110"), 5, "unsupported version of IBM Java (2008110). Use IBM Java 6 SR3"},
      {oldJvm("IBM", "2.4", "20081105"), PASSED, "isJava6: 1"},
      {{"Eclipse OpenJ9", "openj9-0.32.0", "JRE 17"}, PASSED, "; [IBM]; [Java 9 or newer]\n"},
      {{"Oracle", "11+28"}, PASSED, ""},
      // The first release of every JDK up to the newest one tested passes; a newer one does not, unless asked.
      {{"Oracle", "17+35"}, PASSED, ""},
      {{"Oracle", "21+35-LTS"}, PASSED, ""},
      {{"Oracle", "25+36-LTS"}, PASSED, ""},
      {{"Oracle", "26.0.1+12"}, PASSED, ""},
      {{"Oracle", "26+33"}, 16, "Cannot start: Java version 26+33 is not supported. Please check"},
      {{"Oracle", "26-ea+33"}, 16, ""},
      {{"Oracle", "26+33"}, PASSED, "", "_no_java_version_check"},
  };
  // Taken by value: the cases are const, while attach changes the fake that it runs on.
  for (auto [jvm, result, logged, options] : cases) {
    EXPECT_EQ(jvm.attach(options), result) << jvm.version;
    EXPECT_THAT(jvm.log, HasSubstr(logged));
  }
}

// With a limit of 0 the very first request fails. With 6, one fails while six environments are
// alive, and attach checks that those six are disposed of.
TEST(LoadSequence, AnApplicationSurvivesAnAttachThatGetsNoEnvironment) {
  EXPECT_EQ(FakeJvm{.mostEnvironments = 0}.attach(), 1);
  EXPECT_EQ(FakeJvm{.mostEnvironments = 6}.attach(), 21);
}

// Two are missing at once, so a check that stopped at the first would fail here. Error 98 is
// JVMTI_ERROR_NOT_AVAILABLE, the fake's answer to a request that goes beyond its offer.
TEST(LoadSequence, NamesEveryMissingCapability) {
  FakeJvm jvm;
  jvm.offered.can_retransform_classes = jvm.offered.can_get_thread_cpu_time = false;
  EXPECT_EQ(jvm.attach(), 6);
  EXPECT_THAT(jvm.log, HasSubstr("error: can_retransform_classes: required capability is not available"));
  EXPECT_THAT(jvm.log, HasSubstr("error: can_get_thread_cpu_time: required capability is not available"));
  EXPECT_THAT(jvm.log, HasSubstr("required profiling capabilities (error code=98).\n\nMost likely"));
}

TEST(LoadSequence, DoesWithoutOptionalCapabilities) {
  // With machine addresses as locations, line numbers are not requested, although the fake offers
  // them.
  FakeJvm jvm{.locationFormat = JVMTI_JLOCATION_MACHINEPC};
  jvm.offered.can_suspend = jvm.offered.can_generate_exception_events = jvm.offered.can_get_source_file_name = false;
  // Alone, exceptions=on would ask an attach for nothing that it can do.
  EXPECT_EQ(jvm.attach("exceptions=on,onexit=snapshot"), PASSED);
  EXPECT_EQ(ourCapabilities.get(), CAP_ATTACHED | CAP_HEAP_SAMPLING | CAP_NO_THREAD_SUSPEND | CAP_NO_EXCEPTION_EVENTS);
  EXPECT_FALSE(jvm.requested.can_get_line_numbers);
  EXPECT_THAT(jvm.log, HasSubstr("warning: GetJLocationFormat returned 2"));
  EXPECT_THAT(jvm.log, HasSubstr("can_suspend: optional capability is not available; is_debugger=0"));
  // No exception event is among them, although exceptions=on asked for exceptions: the capability
  // is missing.
  EXPECT_THAT(jvm.events, testing::UnorderedElementsAre(JVMTI_EVENT_VM_DEATH, JVMTI_EVENT_CLASS_FILE_LOAD_HOOK,
                                                        JVMTI_EVENT_CLASS_LOAD, JVMTI_EVENT_CLASS_PREPARE,
                                                        JVMTI_EVENT_OBJECT_FREE, JVMTI_EVENT_THREAD_START,
                                                        JVMTI_EVENT_THREAD_END, JVMTI_EVENT_GARBAGE_COLLECTION_START,
                                                        JVMTI_EVENT_GARBAGE_COLLECTION_FINISH));
}

// The defaults are opposite: IBM's JVM gets the request only with _with_local_vars, JRockit gets
// it unless withdebugger is given.
TEST(LoadSequence, LocalVariablesAreSparedWhereTheyHurt) {
  // Each call attaches a copy of its own and also checks that the attach passed, so a false cannot
  // come from an early refusal.
  const auto asksForThem = [](FakeJvm jvm, const char* options) {
    EXPECT_EQ(jvm.attach(options), PASSED);
    return jvm.requested.can_access_local_variables != 0;
  };
  EXPECT_FALSE(asksForThem(oldJvm("IBM", "2.6", "JRE"), ""));
  EXPECT_TRUE(asksForThem(oldJvm("IBM", "2.6", "JRE"), "_with_local_vars"));
  EXPECT_TRUE(asksForThem(oldJvm("BEA", "R27"), ""));
  EXPECT_FALSE(asksForThem(oldJvm("BEA", "R27"), "withdebugger"));
}

TEST(LoadSequence, TheCallbackTableShrinksOnlyIfNoCallbackIsLost) {
  FakeJvm current;
  EXPECT_EQ(current.attach(), PASSED);
  EXPECT_EQ(current.callbackSlots, 37);

  FakeJvm old = oldJvm("Oracle", "25.0-b70");
  EXPECT_EQ(old.attach(), PASSED);
  EXPECT_EQ(old.callbackSlots, SLOTS_OF_OLD_JVMS);

  // This one offers sampled allocation events but has no slot for their callback. A shorter table
  // would lose that callback, so the attach must fail.
  EXPECT_EQ(FakeJvm{.mostCallbackSlots = SLOTS_OF_OLD_JVMS}.attach(), JNI_ERR);
  // Unlike the JRockit JVMs made by oldJvm, this one still offers sampled allocation events, and
  // it is refused for that despite its 100 slots.
  FakeJvm jrockit{"BEA", "R27"};
  EXPECT_EQ(jrockit.attach(), JNI_ERR);
  EXPECT_THAT(jrockit.log, HasSubstr("unexpected JRockit capability"));
}

TEST(EntryPoints, MergeTheOptionsOfTheEnvironment) {
  // The three texts are joined with commas, then commas are trimmed at both ends but kept inside:
  // ",x,", "a" and ",y," join to ",x,,a,,y," and end as "x,,a,,y".
  const std::array<const char*, 4> cases[] = {
      {"", "a,b", "", "a,b"}, {"x", "a,b", "y", "x,a,b,y"},   {"x", "", "y", "x,,y"},
      {"", ",,a,,", "", "a"}, {",x,", "a", ",y,", "x,,a,,y"}, {"", "", "", ""},
  };
  for (const auto& [pre, argument, post, merged] : cases) {
    setenv("ZFX_STARTUP_OPTIONS_PRE", pre, 1);
    setenv("ZFX_STARTUP_OPTIONS_POST", post, 1);
    EXPECT_STREQ(getFullOptions(argument).c_str(), merged);
  }
}

// A parent JVM hands its children the text that it merged, marked, and the variables that it merged it from.
TEST(EntryPoints, TakeATextThatAParentMergedAsItIs) {
  setenv("ZFX_STARTUP_OPTIONS_PRE", "x", 1);
  setenv("ZFX_STARTUP_OPTIONS_POST", "y", 1);
  // The marker counts only as a complete first option. It is then removed with its comma, and x
  // and y are not added again. "_mergedx" and a later "_merged" are ordinary options, so those
  // texts are merged as usual.
  const std::pair<const char*, const char*> cases[] = {
      {"_merged,x,a,,y", "x,a,,y"},   {"_merged", ""}, {"_merged,", ""}, {"_mergedx,a", "x,_mergedx,a,y"},
      {"a,_merged", "x,a,_merged,y"},
  };
  for (const auto& [argument, full] : cases) EXPECT_STREQ(getFullOptions(argument).c_str(), full) << argument;
  // The environment belongs to the whole process, and what stays set could reach later tests.
  unsetenv("ZFX_STARTUP_OPTIONS_PRE");
  unsetenv("ZFX_STARTUP_OPTIONS_POST");
}

// The call ends its process, so EXPECT_EXIT runs it in a child and matches the text against the
// child's stderr.
TEST(EntryPointsDeathTest, AJvmWithoutJvmtiIsRefused) {
  EXPECT_EXIT(JVM_OnLoad(nullptr, nullptr, nullptr), testing::ExitedWithCode(23), "To profile on Java 1.4");
}

}  // namespace
