// zorva-cli's executable.

#include "main.h"

int main(int argc, char** argv) { RunZorvaCli(argc, argv); }
