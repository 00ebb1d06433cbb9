/*
 * Hands the arguments to vorpex_main and returns its result as exit status.
 */
#include "control/control.h"

int main(int argc, char **argv) { return vorpex_main(argc, argv); }
