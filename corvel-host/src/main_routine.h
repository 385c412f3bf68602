// The engine's main routine: one-shot switches or the long-running engine.
#pragma once

namespace corvel {

int engine_main(int argc, char** argv);

}  // namespace corvel
