// Forces an arithmetic path for one scope through the variable the extraction reads, and leaves
// the variable unset after, on POSIX and on Windows alike.
#pragma once

#include <cstdlib>

#include "mfcc39.h"

class PathVariable {
  public:
    explicit PathVariable(const char* value) { set(value); }
    ~PathVariable() { set(nullptr); }
    PathVariable(const PathVariable&) = delete;
    PathVariable& operator=(const PathVariable&) = delete;

  private:
    // Sets the variable to `value`, or unsets it for null.
    static void set(const char* value) {
#if defined(_WIN32)
        _putenv_s(kArithmeticPathVariable,
                  value == nullptr ? "" : value);  // an empty value unsets it there
#else
        if (value == nullptr) {
            unsetenv(kArithmeticPathVariable);
        } else {
            setenv(kArithmeticPathVariable, value, 1);
        }
#endif
    }
};
