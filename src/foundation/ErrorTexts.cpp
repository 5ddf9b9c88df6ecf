/*
 * Turns errno values into texts, first from a fixed English table and then from the C library.
 * describeErrorNumber joins the two lookups and takes an empty result from the first as the sign
 * that the table has no entry.
 */
#include "foundation/ErrorTexts.h"

#include <cerrno>
#include <cstring>

namespace {

struct ErrorText {
  int number;
  const char* text;
};

// Keyed by the errno constants and searched from the top, so the order of the rows has no meaning
// as long as no number occurs twice. An entry needs a text that is not empty, or
// describeErrorNumber would pass over it.
constexpr ErrorText ERROR_TEXTS[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {ESRCH, "No such process"},
    {EINTR, "Interrupted function"},
    {EIO, "I/O error"},
    {ENXIO, "No such device or address"},
    {E2BIG, "Argument list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file number"},
    {ECHILD, "No spawned processes"},
    {EAGAIN, "No more processes or not enough memory or maximum nesting level reached"},
    {ENOMEM, "Not enough memory"},
    {EACCES, "Permission denied"},
    {EFAULT, "Bad address"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many files open in system"},
    {EMFILE, "Too many open files"},
    {ENOTTY, "Inappropriate I/O control operation"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Invalid seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {EDOM, "Math argument"},
    {ERANGE, "Result too large"},
    {EDEADLK, "Resource deadlock would occur"},
    {ENAMETOOLONG, "Filename too long"},
    {ENOLCK, "No locks available"},
    {ENOSYS, "Function not supported"},
    {ENOTEMPTY, "Directory not empty"},
};

}  // namespace

RString getEnglishErrorMessage(int errorNumber) {
  for (const ErrorText& entry : ERROR_TEXTS) {
    if (entry.number == errorNumber) {
      return entry.text;
    }
  }
  return {};
}

RString r_strerror(int errorNumber) {
  char buffer[1024];
  // This is the GNU form of strerror_r, which returns the text and may leave the buffer unused, so
  // the returned pointer is what counts. The result is built from it before the buffer goes out of
  // scope.
  const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
  return text != nullptr ? text : "";
}

RString describeErrorNumber(int errorNumber) {
  const RString english = getEnglishErrorMessage(errorNumber);
  // ENOENT is answered from the table in any locale; ETIMEDOUT, which has no row there, gets the C
  // library's text.
  return english.isEmpty() ? r_strerror(errorNumber) : english;
}
