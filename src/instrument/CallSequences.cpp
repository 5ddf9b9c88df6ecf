#include "instrument/CallSequences.h"

#include "threads/CountingSupport.h"

CallbackRefs CallbackRefs::addTo(ClassFile& classFile, bool withLines, std::string_view callee) {
  const int callback = classFile.findOrCreateConstantClass(callee);
  const auto add = [&](const char* name, const char* descriptor) {
    const int descriptorIndex = classFile.findOrCreateUtf8(descriptor);
    return classFile.findOrCreateMethodRef(callback, classFile.findOrCreateUtf8(name), descriptorIndex);
  };
  return {
      .entry = add("zfxMethodEntry", "(IJ)J"),
      .exit = add("zfxMethodExit", "(IJ)V"),
      .line = withLines ? add("zfxMethodLine", "(IJ)V") : NONE,
      .init = add("zfxInit", "(Ljava/lang/Object;IISJ)I"),
  };
}

ByteCodeGenerator CallSequences::entry() const {
  ByteCodeGenerator code;
  if (myLocals.allocation != NO_LOCAL) {
    code.push(Opcode::IConstM1);
    code.pushWideLocalAccess(Opcode::IStore, myLocals.allocation);
  }
  if (myLocals.token != NO_LOCAL) {
    pushIntFromPool(code, myMethodId);
    pushAddress(code, CountingSupportBase::getCounterPtrImpl(myMethodId, CallCounting::ourCounterBlocks));
    code.push(Opcode::InvokeStatic, checkedIndex(myRefs.entry));
    code.pushWideLocalAccess(Opcode::LStore, myLocals.token);
  }
  if (myPads || myLocals.token == NO_LOCAL) code.padToMultipleOf4();
  return code;
}

ByteCodeGenerator CallSequences::exit() const {
  ByteCodeGenerator code;
  pushIntFromPool(code, myMethodId);
  callWithToken(code, myRefs.exit);
  return code;
}

ByteCodeGenerator CallSequences::invokeLine(int line) const {
  ByteCodeGenerator code;
  code.push(Opcode::SIPush, line);
  callWithToken(code, myRefs.line);
  return code;
}

ByteCodeGenerator CallSequences::copyOfNewObject(bool goesUnderTop) {
  ByteCodeGenerator code;
  code.push(goesUnderTop ? Opcode::DupX1 : Opcode::Dup);
  code.padToMultipleOf4();
  return code;
}

ByteCodeGenerator CallSequences::creation(int classId, int line, bool consumes) const {
  R_ASSERT(myLocals.allocation != NO_LOCAL);
  ByteCodeGenerator code;
  code.push(consumes ? Opcode::Nop : Opcode::Dup);
  code.pushWideLocalAccess(Opcode::ILoad, myLocals.allocation);
  pushIntFromPool(code, classId);
  code.push(Opcode::SIPush, line);
  pushAddress(code, AllocObjectCounting::getCounterPtr(myMethodId, line, classId));
  code.push(Opcode::InvokeStatic, checkedIndex(myRefs.init));
  code.pushWideLocalAccess(Opcode::IStore, myLocals.allocation);
  code.padToMultipleOf4();
  return code;
}

void CallSequences::pushIntFromPool(ByteCodeGenerator& code, int value) const {
  code.push(Opcode::LdcW, myClass.findOrCreateIntInfo(value));
}

void CallSequences::pushAddress(ByteCodeGenerator& code, const int64_t* counter) const {
  code.push(Opcode::Ldc2W, myClass.findOrCreateLongInfo(reinterpret_cast<intptr_t>(counter)));
}

void CallSequences::callWithToken(ByteCodeGenerator& code, int methodRef) const {
  R_ASSERT(myLocals.token != NO_LOCAL);
  code.pushWideLocalAccess(Opcode::LLoad, myLocals.token);
  code.push(Opcode::InvokeStatic, checkedIndex(methodRef));
  if (myPads) code.padToMultipleOf4();
}
