#include "main_routine.h"

int main(int argc, char** argv) { corvel::engine_main(argc, argv); }
