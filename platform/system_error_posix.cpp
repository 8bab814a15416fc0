/*
 * Backs Error with errno alone: system and runtime kinds share strerror, since their codes are the
 * same numbers.
 */
#include "system_error.h"

#include <errno.h>

#include <cstring>

Error Error::last() { return system(errno); }

std::string Error::text() const {
  switch (kind_) {
    case Kind::kNone:
      return std::string();
    case Kind::kWords:
      return words_;
    default:
      return std::strerror(code_);
  }
}

const char* out_of_memory_text() { return std::strerror(ENOMEM); }
