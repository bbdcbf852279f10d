// Entry point where the program is one executable (Windows). The program
// reads no argument, variable or file of its own.
#include "programa.hpp"

int main() { return korvena::executar(); }
