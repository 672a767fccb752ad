#include "tolvex.h"

int main() { return tolvex_main(); }
