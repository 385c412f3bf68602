#include "main_routine.h"

int main(int argc, char** argv) { return corvel::engine_main(argc, argv); }
