// The shared polling helper, under the shell's test names.
#pragma once

#include "test/eventually.h"

namespace corvel::shell::test {

using corvel::test::eventually;

}  // namespace corvel::shell::test
