// Entry point. The program reads no argument, variable or file of its own.
#include "programa.hpp"

int main() { return korvena::executar(); }
