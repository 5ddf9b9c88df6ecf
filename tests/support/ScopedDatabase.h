#pragma once

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "db/DB.h"
#include "foundation/RLock.h"
#include "support/MemoryWriter.h"
#include "support/TableImage.h"

// A fresh ourDB for the length of a unit test, and a reader that follows it through incremental images.
class ScopedDatabase {
 public:
  explicit ScopedDatabase(int telemetryLimit = 10) : myDB(std::make_unique<DB>(telemetryLimit)) {
    DB::install(myDB.get());
  }
  ~ScopedDatabase() { DB::install(nullptr); }

  DB* operator->() const { return myDB.get(); }
  DB& operator*() const { return *myDB; }

  // Sends the reader what has changed since the last time, and returns the rows in that image.
  std::map<TableId, TableImage::Changes> send(ByteOrder order = ByteOrder::Little) {
    const LockHolder holder(&ourLock);
    MemoryWriter out(order);
    Progress progress;
    for (int id = 0; id < TABLE_COUNT; id++) {
      out.writeInt(id);
      myDB->table(static_cast<Table>(id)).writeTable(out, myImage.sinceStamps()[id], 0, 0, &progress);
    }
    out.writeInt(-1);
    myDB->advanceModificationStamp();

    myDB->forEachEventTable(
        [&](const EventTable& table) { myImage.eventTableDescriptions[table.id()] = table.description().view(); });
    using Order = ByteReader::Order;
    return myImage.readStream(out.bytes(), order == ByteOrder::Little ? Order::LittleEndian : Order::BigEndian);
  }

  // What the reader holds after one more image. A change that was not stamped is missing from it.
  const TableImage& image(ByteOrder order = ByteOrder::Little) {
    send(order);
    return myImage;
  }

 private:
  std::unique_ptr<DB> myDB;
  TableImage myImage;
};
