// The library that a JVM of the other word size finds when only one width of the agent is installed. Each build makes
// one for the width that it is not, and the agent puts its directory last on a child's library path when the real
// library of that width is missing. The child then runs as if no agent had been named, rather than fail to start.
//
// It is built without the C library or the JNI headers, so that any compiler that can emit the other width can make
// it; the signatures are those of the JVM Tool Interface's entry points.

namespace {

constexpr int JNI_OK = 0;
constexpr int JNI_ERR = -1;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Agent_OnLoad(void* /*vm*/, char* /*options*/, void* /*reserved*/) {
  return JNI_OK;
}

// An attach asks for the agent itself, so it is refused instead of pretending to have loaded one.
__attribute__((visibility("default"))) int Agent_OnAttach(void* /*vm*/, char* /*options*/, void* /*reserved*/) {
  return JNI_ERR;
}

__attribute__((visibility("default"))) void Agent_OnUnload(void* /*vm*/) {}
}
