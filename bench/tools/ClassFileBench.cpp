// usage: ClassFileBench rewrite <file>   parses and writes the classes that classes.PackClasses has packed
//        ClassFileBench edit <returns>   edits a method with so many returns, each with a frame, handler and constant

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "../../tests/support/ClassBytes.h"
#include "../../tests/support/SampleEdit.h"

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

void edit(int returns) {
  // Or only the larger method would give its pages back after each round, and pay for new ones.
  for (const int threshold : {M_TRIM_THRESHOLD, M_MMAP_THRESHOLD}) mallopt(threshold, 16 << 20);

  ClassBuilder builder;
  ClassBuilder::Body body;
  ClassBuilder::Items frames, lines;
  for (int i = 0; i < returns; i++) {
    body.code += u1(Opcode::ILoad0, Opcode::IReturn);
    body.handlers.push_back(u2(2 * i, 2 * returns, 2 * i, 0));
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  argv[1] == std::string_view("rewrite") ? rewrite(argv[2]) : edit(std::stoi(argv[2]));
}
