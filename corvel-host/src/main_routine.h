// The engine's main routine: one-shot switches or the long-running engine.
#pragma once

namespace corvel {

// Ends the process with the routine's exit code.
[[noreturn]] void engine_main(int argc, char** argv);

}  // namespace corvel
