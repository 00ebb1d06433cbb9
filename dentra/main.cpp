#include "dentra.h"

int main(int argc, char** argv) { return dentra::dentra_main(argc, argv); }
