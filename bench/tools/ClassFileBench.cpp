// usage: ClassFileBench rewrite <file>   parses and writes the classes that classes.PackClasses has packed
//        ClassFileBench edit <returns>   edits a method with so many returns, each with a frame, handler and constant
//        ClassFileBench instrument <n>   instruments a method that creates, branches and returns so many times

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "../../tests/support/ClassBytes.h"
#include "../../tests/support/SampleEdit.h"
#include "instrument/MethodInstrumentation.h"
#include "probes/MethodIdentity.h"
#include "threads/DatabaseCreation.h"

namespace {

template <typename Work>
void printBestTime(int rounds, Work work) {
  std::chrono::duration<double> best = std::chrono::hours(1);
  for (int round = 0; round < rounds; round++) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min<decltype(best)>(best, std::chrono::steady_clock::now() - start);
  }
  std::cout << "seconds " << best.count() << '\n';
}

void rewrite(const char* path) {
  const std::string packed = (std::ostringstream() << std::ifstream(path).rdbuf()).str();
  printBestTime(6, [&] {
    for (DataInput all(spanOf(packed)); all.remaining() > 0;) {
      DataInput in(all.readBytes(all.readInt()));
      ByteVector written(4096);
      DataOutput out(written);
      ClassFile(in).writeClass(out);
    }
  });
}

// Or only the larger of two methods would give its pages back after each round, and pay for new ones.
void keepFreedMemory() {
  for (const int threshold : {M_TRIM_THRESHOLD, M_MMAP_THRESHOLD}) mallopt(threshold, 16 << 20);
}

void edit(int returns) {
  keepFreedMemory();
  ClassBuilder builder;
  ClassBuilder::Body body;
  ClassBuilder::Items frames, lines;
  for (int i = 0; i < returns; i++) {
    body.code += u1(Opcode::ILoad0, Opcode::IReturn);
    // Each range holds one return, which the editor cuts out of it. Ranges that all reached the end would be cut into
    // as many pieces as the square of the returns, beyond what an exception table holds, and the edit refused.
    body.handlers.push_back(u2(2 * i, 2 * i + 2, 2 * i, 0));
    frames.push_back(u1(i == 0 ? 0 : 1));
    lines.push_back(u2(2 * i, i));
  }
  body.attributes = {builder.table("StackMapTable", frames), builder.table("LineNumberTable", lines)};
  const std::string bytes = builder.addRun(body).bytes();

  printBestTime(200, [&] {
    const auto classFile = parseClass(bytes);
    for (int i = 0; i < returns; i++) classFile->findOrCreateIntInfo(i);
    R_ASSERT(SampleEdit::applyToAll(*classFile, true) == 1);
    bytesOf(*classFile);
  });
}

void instrument(int pieces) {
  using enum Opcode;
  keepFreedMemory();
  ClassBuilder builder;
  const std::string create = u1(New) + u2(builder.thisClass());
  const std::string construct = u1(InvokeSpecial) + u2(builder.methodRef("Sample", "<init>", "()V"));
  ClassBuilder::Body body;
  ClassBuilder::Items frames, lines;
  for (int i = 0; i < pieces; i++) {
    const int start = static_cast<int>(body.code.size());
    body.code += create + u1(ILoad0, IfEq, 0, 5, ILoad0, IReturn) + construct;
    frames.push_back(u1(247) + u2(i == 0 ? 9 : 11) + u1(8) + u2(start));
    lines.push_back(u2(start, i + 1));
  }
  body.code += u1(ILoad0, IReturn);
  body.attributes = {builder.table("StackMapTable", frames), builder.table("LineNumberTable", lines)};
  // An initialiser keeps its lines however large it is.
  builder.addMethod(ACC_STATIC, "<clinit>", "(I)I", {builder.code(body)});
  const std::string bytes = builder.bytes();

  Logger::ourQuiet = true;
  createAndInitializeDB(100);
  const LockHolder lock(&ourLock);
  printBestTime(200, [&] {
    const auto classFile = parseClass(bytes);
    MethodInfo& method = *classFile->getMethods()[0];
    const CallbackRefs refs = CallbackRefs::addTo(*classFile, true, "com/quorvex/runtime/Callback");
    R_ASSERT(instrumentForTracingAndAllocationImpl(getMethodId(*classFile, method, false), *classFile, method, refs,
                                                   true, true));
    bytesOf(*classFile);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view job = argv[1];
  if (job == "rewrite") rewrite(argv[2]);
  if (job == "edit") edit(std::stoi(argv[2]));
  if (job == "instrument") instrument(std::stoi(argv[2]));
}
