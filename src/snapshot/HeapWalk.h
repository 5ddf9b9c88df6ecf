#pragma once

#include <jvmti.h>

#include "platform/Guards.h"
#include "platform/JvmtiUtils.h"

// Lets member functions be JVMTI heap callbacks, each inside the guard. A walker derives from this, passes itself as
// the user data, and hands the result of the JVMTI call to check():
//
//   check(ourJVMTI->IterateOverHeap(JVMTI_HEAP_OBJECT_EITHER, callback<&Walker::onObject>, this));
//
// The member takes the parameters of the callback without the last, the user data.
class HeapWalk {
  template <typename Member>
  struct Adapter;

  template <typename Walker, typename Control, typename... Parameters>
  struct Adapter<Control (Walker::*)(Parameters...)> {
    template <auto MEMBER>
    static Control JNICALL call(Parameters... parameters, void* userData) {
      auto* walker = static_cast<Walker*>(userData);
      return static_cast<HeapWalk*>(walker)->myGuard.run([&] { return (walker->*MEMBER)(parameters...); });
    }
  };

 protected:
  template <auto MEMBER>
  static constexpr auto callback = &Adapter<decltype(MEMBER)>::template call<MEMBER>;

  // Throws what a callback has thrown; an error of the call itself is fatal too.
  void check(jvmtiError result, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
    myGuard.rethrowFailure();
    check_JVMTI_error_impl(result, file, line);
  }

  // Visits every object that has a tag in ourJVMTI, reachable or not.
  template <typename Walker>
  static void iterateThroughTaggedObjects(Walker* walker, const jvmtiHeapCallbacks& callbacks) {
    const HeapWalkScope walking;
    walker->check(ourJVMTI->IterateThroughHeap(JVMTI_HEAP_FILTER_UNTAGGED, nullptr, &callbacks, walker));
  }

 private:
  HeapWalkGuard myGuard;
};
