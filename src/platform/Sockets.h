#pragma once

#include <cstddef>

constexpr int NO_TIME_LIMIT = -1;

// Sends all the bytes, going on after signals and short sends, whether the socket blocks or not. Raises no SIGPIPE.
// Gives up when the peer takes nothing for idleLimitMs. False leaves the cause in errno.
[[nodiscard]] bool sendFully(int socket, const void* data, size_t size, int idleLimitMs = NO_TIME_LIMIT);
