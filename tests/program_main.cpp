/*
 * Hands the program's arguments to the test runner and returns its result.
 */
#include "support/test_main.h"

int main(int argc, char** argv) { return testmain::main(argc, argv); }
