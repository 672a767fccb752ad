/*
 * The process entry point; tolvex_main's result becomes the exit status.
 */
#include "tolvex.h"

int main(int argc, char** argv) { return tolvex_main(argc, argv); }
