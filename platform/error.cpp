// Names of the program-wide errors and the mapping from system error numbers.
#include "platform/error.h"

#include <cerrno>

namespace orrindal {

std::string_view errorName(Error e) {
  switch (e) {
// Each name in ORRINDAL_ERRORS expands to one case that returns its own spelling, so the switch
// covers every enumerator and stays in step with the list.
#define ORRINDAL_ERROR_CASE(name) \
  case Error::name: return #name;
    ORRINDAL_ERRORS(ORRINDAL_ERROR_CASE)
#undef ORRINDAL_ERROR_CASE
  }
  // Reached only for a value that is none of the named enumerators, such as one cast from an
  // integer.
  return "Unexpected";
}

std::string errorText(Error e) {
  std::string s = "error.";
  s += errorName(e);
  return s;
}

Error errorFromErrno(int err) {
  // Several errno values fold into one name, so EACCES, EPERM and EROFS all give AccessDenied; any
  // value not listed gives Unexpected.
  switch (err) {
    case ENOENT: return Error::FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return Error::AccessDenied;
    case ENOMEM: return Error::OutOfMemory;
    case ENOSPC:
    case EDQUOT: return Error::NoSpaceLeft;
    case EEXIST: return Error::PathAlreadyExists;
    case ENOTDIR: return Error::NotDir;
    case EISDIR: return Error::IsDir;
    case ENAMETOOLONG: return Error::NameTooLong;
    case EPIPE: return Error::BrokenPipe;
    case EBUSY:
    case ETXTBSY: return Error::FileBusy;
    case ESPIPE: return Error::Unseekable;
    case EFBIG: return Error::FileTooLarge;
    case EIO: return Error::InputOutput;
    case ECHILD: return Error::ProcessFailed;
    // A busy resource and either descriptor limit all become SystemResources.
    case EAGAIN:
    case EMFILE:
    case ENFILE: return Error::SystemResources;
    default: return Error::Unexpected;
  }
}

}  // namespace orrindal
