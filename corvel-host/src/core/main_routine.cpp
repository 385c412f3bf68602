#include "core/main_routine.h"

#include "core/output.h"
#include "core/thread_stop.h"

namespace corvel {

int engine_main(int, char**) {
  setup_output();
  return run_main_routine([] {
    print_line("Corvel host starting…");
    return 0;
  });
}

}  // namespace corvel
