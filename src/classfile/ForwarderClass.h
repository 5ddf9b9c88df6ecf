#pragma once

#include <optional>
#include <span>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// A class that woven code calls in place of a class that its own loader might not find: a probe's, or the agent's
// Callback. It is defined to the boot loader in package java.lang, which every loader must take from the boot loader
// (no other may define a class there), so a call to it resolves alike wherever it is woven, and runs no code of the
// caller's loader beyond the delegation of a java.* name that every class of that loader needs already.
//
// A method calls its target directly where the target is a class of the boot loader that takes the same types (the
// agent lets java.base read the classes that the agent adds to the boot loader). Any other invokes the target of a
// MutableCallSite in a static field that the JIT treats as a constant once it is set (it is stable); the JIT takes a
// constant call site's target for a constant too, until the target is set again, and inlines it as it would inline a
// direct call. The agent sets the field once the site is made; a method that finds it null asks CALL_SITE_METHOD in
// WOVEN_CALLS_CLASS for it:
//
//     public static MutableCallSite callSite(int id, int method);    // null where it cannot be had now
//
// and asks again on a later call while it is null. A method without its site does what a probe that is switched off
// does (`Fallback`), and so does a handle that finds the arguments of another class than the target takes: it calls
// the method's twin, which does only that, and whose name is the method's with BARE_SUFFIX. The methods are hidden from
// stack traces, as the frames of the handles are, so that what a callback throws shows the woven method right below it,
// as a direct call would. The class has no initializer.

// What a method does without its call site's target. The parameters count from 0.
struct Fallback {
  int returnedParameter = -1;  // returns this argument, else zero (or MINUS_ONE)
  int thrownParameter = -1;    // throws this argument first, if it is not null
  bool minusOne = false;       // a whole number result is -1, the row that everything ignores
};

struct ForwardedMethod {
  RString name;
  RString descriptor;  // of primitive types and of java.base's types alone: see eraseForForwarder
  Fallback fallback;
  // The class of the boot loader (internal name) and its static method that the method calls directly, with its
  // descriptor where it is another one, which takes `leadingArgument` before the method's own; empty for a method that
  // forwards to its call site.
  RString directClass;
  RString directName;
  RString directDescriptor;
  std::optional<int> leadingArgument;
};

inline constexpr const char* BARE_SUFFIX = "$bare";
inline constexpr const char* WOVEN_CALLS_CLASS = "com/quorvex/runtime/WovenCalls";
inline constexpr const char* CALL_SITE_METHOD = "callSite";

// The class file, of `className` (internal form), whose methods ask for the call sites of `id`. At most 32,767
// methods.
RVector<unsigned char> makeForwarderClass(const RString& className, int id, std::span<const ForwardedMethod> methods);

// The static field of the call site of the method of that index.
RString forwarderSiteField(int method);

// The descriptor of a field or method with every reference type outside java.base's packages java.lang, java.util and
// java.io (and their subpackages but those of other modules) replaced by java.lang.Object, and arrays of such types
// too. Those that are left every loader takes from the boot loader, which always has them; any other type the boot
// loader may lack (java.sql is the platform loader's), and the caller's class of that name may differ from the
// target's.
RString eraseForForwarder(std::string_view descriptor);
