#pragma once

// Tells the Java half how far a snapshot has come, with one small message for each new percentage.
//
// The listener is usually suspended meanwhile, so this does not wait for it: a message that the socket has no room
// for is dropped, and a broken socket is ignored. One thread at a time.
class Progress {
 public:
  static constexpr int NO_SOCKET = 0;

  // The socket stays the caller's. With logsPercents every new percentage also goes to the log.
  explicit Progress(int socket = NO_SOCKET, bool logsPercents = false)
      : mySocket(socket), myLogsPercents(logsPercents) {}

  // Ignores a percentage that is not above the last one, which is 0 at first. One above 99 is fatal.
  void updateProgress(int percent) {
    if (percent > myLastPercent) {
      updateProgressImpl(percent);
      myLastPercent = percent;
    }
  }

  int lastPercent() const { return myLastPercent; }

 private:
  void updateProgressImpl(int percent);

  int mySocket;
  bool myLogsPercents;
  int myLastPercent = 0;
};
