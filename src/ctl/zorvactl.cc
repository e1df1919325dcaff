// zorvactl's executable.

#include "ctl/main.h"

int main(int argc, char** argv) { ctl::Main(argc, argv); }
