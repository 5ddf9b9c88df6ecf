#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/FileDescriptor.h"

constexpr int NO_TIME_LIMIT = -1;

// Sends all the bytes, going on after signals and short sends, whether the socket blocks or not. Raises no SIGPIPE.
// Gives up when the peer takes nothing for idleLimitMs. False leaves the cause in errno.
[[nodiscard]] bool sendFully(int socket, const void* data, size_t size, int idleLimitMs = NO_TIME_LIMIT);

// A TCP server socket on 127.0.0.1 that child processes do not inherit. Not open if the port cannot be had.
FileDescriptor listenOnLoopback(uint16_t port);
