// corvel: the desktop shell's entry point.
#include "app/command_line.h"
#include "app/shell_main.h"

int main(int argc, char** argv) { return corvel::shell::run_shell(corvel::shell::command_line(argc, argv)); }
