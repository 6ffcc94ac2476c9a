// SPDX-License-Identifier: MIT
// The POSIX layer's errno table: each errno that its calls may give, translated to the Win32
// code that the error report shows.
#include <cerrno>

#include "platform.hpp"
#include "platform_posix.hpp"

namespace {

// The errno table, grouped by code in the order of the codes. The man page and
// doc/development.md print it; their check compares them with this table row for row.
constexpr ErrnoCode kErrnoTable[] = {
    {ENOENT, kPathNotFound},
    {ENOTDIR, kPathNotFound},
    {EMFILE, kTooManyOpenFiles},
    {ENFILE, kTooManyOpenFiles},
    {EACCES, kAccessDenied},
    {EPERM, kAccessDenied},
    {EROFS, kAccessDenied},
    {EISDIR, kAccessDenied},
    {ETXTBSY, kAccessDenied},
    {EBADF, kInvalidHandle},
    {ENOMEM, kNotEnoughMemory},
    {ENOBUFS, kNotEnoughMemory},
    {ENOMEDIUM, kNotReady},
    {EMEDIUMTYPE, kNotReady},
    {EBUSY, kErrorSharingViolation},
    {EAGAIN, kLockViolation},  // a mandatory lock held elsewhere
    {EOPNOTSUPP, kNotSupported},
    {ENXIO, kDeviceDoesNotExist},
    {ENODEV, kDeviceDoesNotExist},
    {ENETDOWN, kUnexpectedNetworkError},
    {ENETUNREACH, kUnexpectedNetworkError},
    {ENETRESET, kUnexpectedNetworkError},
    {EHOSTDOWN, kUnexpectedNetworkError},
    {EHOSTUNREACH, kUnexpectedNetworkError},
    {ETIMEDOUT, kUnexpectedNetworkError},
    {ECONNREFUSED, kUnexpectedNetworkError},
    {ECONNRESET, kNetworkNameDeleted},
    {ECONNABORTED, kNetworkNameDeleted},
    {ENOTCONN, kNetworkNameDeleted},
    {ESHUTDOWN, kNetworkNameDeleted},
    {EINVAL, kInvalidParameter},
    {EDESTADDRREQ, kInvalidParameter},
    {EPIPE, kBrokenPipe},
    {ENOSPC, kDiskFull},
    {EDQUOT, kDiskFull},
    {ENAMETOOLONG, kNameTooLong},
    {EFBIG, kFileTooLarge},
    {EOVERFLOW, kFileTooLarge},
    {EFAULT, kNoAccessToMemory},
    {ESTALE, kFileInvalid},
    {EIO, kIoDevice},
    {EREMOTEIO, kIoDevice},
    {ELOOP, kCannotResolveFilename},
};

}  // namespace

std::span<const ErrnoCode> posix_errno_table() {
  return kErrnoTable;
}

uint32_t posix_error_code(int error) {
  for (const ErrnoCode& row : kErrnoTable) {
    if (row.error == error) {
      return row.code;
    }
  }
  return kGeneralFailure;
}
