// usage: Tables <telemetry limit> <highest method id>
// Makes a database with 10,000 methods, half of them at either end of the id range, and times writing that table.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "db/DB.h"

namespace {

class DiscardingWriter final : public AbstractWriter {
 public:
  DiscardingWriter() : AbstractWriter(1 << 16, ByteOrder::Big) {}
  void flush() override { myPosition = 0; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  DB db(std::atoi(argv[1]));
  const int highestId = std::atoi(argv[2]);
  for (int i = 0; i < 5000; i++) {
    db.myMethodTable.changeRow(1 + i);
    db.myMethodTable.changeRow(highestId - i);
  }

  DiscardingWriter out;
  Progress progress;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 500; i++) db.myMethodTable.writeTable(out, 0, 0, 0, &progress);
  std::printf("seconds %f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
