#pragma once

#include "foundation/AbstractWriter.h"
#include "foundation/RString.h"
#include "platform/TemporaryFile.h"

// The writers of the little-endian streams for the Java half. The socket stays the caller's. After the first error
// nothing more is sent, so a stream may end early but never has a hole.

// Sends each full buffer at once, and the rest when it is destroyed.
class SocketWriter final : public AbstractWriter {
 public:
  SocketWriter(int socket, int capacity) : AbstractWriter(capacity, ByteOrder::Little), mySocket(socket) {}
  ~SocketWriter() override { flush(); }

  void flush() override;

 private:
  const int mySocket;
  bool myHasFailed = false;
};

// Holds the whole stream back, so that it can be produced under ourLock however slowly the peer reads. What outgrows
// the buffer ("_request_buf_size") waits in a nameless file of this writer's own.
class FileBackedSocketWriter final : public AbstractWriter {
 public:
  explicit FileBackedSocketWriter(int socket);

  // Sends what was written, unless finish() has. Like that, it must not run under ourLock.
  ~FileBackedSocketWriter() override { finish(); }

  void flush() override;

  // Sends the stream, waiting for the peer as long as it takes. Answers the first error; empty if there was none.
  const RString& finish();

 private:
  bool ensureTempFileCreated();
  void sendSpillFile();
  void sendBuffer(int size);

  const int mySocket;
  TemporaryFile mySpillFile;
  RString myFirstError;
  bool myIsFinished = false;
};
