// A stand-in for a program planted under a system program's name: it does
// nothing, so a test sees whether it ran in place of the real one.
int main() { return 0; }
